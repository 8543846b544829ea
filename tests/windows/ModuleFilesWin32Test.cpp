// Module files of the Windows build: ".SSM" first, ".DLL" in its place, any case, and no path over 260
// characters; a block whose source names the folder loads the module from there.
#include "platform/windows/ZelOsWin32.h"
#include "runtime/KestovaEntries.h"
#include "runtime/PeLoader.h"
#include "runtime/RuntimeTesting.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace Solvaren::Test;

// A fresh folder under the system's temporary folder, emptied and removed at the end.
class TempFolder {
public:
    explicit TempFolder(const char* name) {
        char base[MAX_PATH + 1] = {};
        GetTempPathA(sizeof base, base);
        m_path = std::string(base) + name;
        CreateDirectoryA(m_path.c_str(), nullptr);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        for (const std::string& file : m_files) {
            DeleteFileA(file.c_str());
        }
        RemoveDirectoryA(m_path.c_str());
    }
    const std::string& Path() const { return m_path; }
    void Write(const std::string& name) {
        const std::string file = m_path + "\\" + name;
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(Solvaren::Modules::kZelx9720Ssm),
                   static_cast<std::streamsize>(Solvaren::Modules::kZelx9720SsmSize));
        m_files.push_back(file);
    }

private:
    std::string m_path;
    std::vector<std::string> m_files;
};

class ModuleFiles : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        ASSERT_EQ(zelosInit(), 1);
    }
};

TEST_F(ModuleFiles, ExtensionsAndSecondNames) {
    const struct {
        const char* file;
        const char* requested;
        bool found;
    } rows[] = {
        {"zelx9720.SSM", "zelx9720", true},      {"zelx9720.DLL", "zelx9720", true},
        {"zelx9720.dll", "zelx9720.ssm", true},  {"zelx9720.SSM", "zelx9720.bin", true},
        {"zelx9720.DLL", "zelx9720.bin", false}, {"zelx9720.bin", "zelx9720.bin", true},
        {"zelx9720.SSM", "zelx9721", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.file) + " as " + row.requested);
        TempFolder folder("solvaren-module-files");
        folder.Write(row.file);
        for (const std::string& path : {folder.Path(), folder.Path() + "\\"}) {
            void* module = zelFindSsmFile(path.c_str(), row.requested);
            EXPECT_EQ(module != nullptr, row.found);
            if (module != nullptr) {
                peFreeLibrary(module);
            }
        }
    }
}

// The same file behind a folder written longer with ".\" steps: tried up to 260 characters, not beyond.
TEST_F(ModuleFiles, PathsOverTwoHundredSixtyAreNotTried) {
    TempFolder folder("solvaren-module-long");
    folder.Write("zelx9720.SSM");
    const std::string file = "\\zelx9720.SSM"; // what the search appends to the folder
    for (const size_t length : {size_t{200}, size_t{260}, size_t{261}, size_t{400}}) {
        SCOPED_TRACE(length);
        std::string path = folder.Path();
        while (path.size() + file.size() + 2 <= length) {
            path += "\\.";
        }
        if (path.size() + file.size() < length) {
            path.insert(path.size() - 1, "\\"); // an odd length: one separator doubled
        }
        ASSERT_EQ(path.size() + file.size(), length);
        void* module = zelLoadSsmFile(path.c_str(), "zelx9720");
        EXPECT_EQ(module != nullptr, length <= 260);
        if (module != nullptr) {
            peFreeLibrary(module);
        }
    }
}

// A block whose source is a folder name gets its module from the ".DLL" file there.
TEST_F(ModuleFiles, BlockSourceFolderFindsTheDll) {
    TempFolder folder("solvaren-module-block");
    folder.Write("zelx9720.DLL");
    auto block = MakeBlock(folder.Path().c_str());
    EXPECT_EQ(KestovaRequest(block.get(), 1), 1);
    EXPECT_EQ(KestovaRequest(block.get(), 2), 1);
    EXPECT_EQ(KestovaRequest(block.get(), 4), 1);
    EXPECT_EQ(Arrivals(*block, 2), 1u);
}

} // namespace
