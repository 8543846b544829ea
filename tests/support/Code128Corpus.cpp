/*
 * Has zint draw the symbols that a fixture table describes and pairs each one's module widths with
 * the bytes it should decode to. The table is loaded on the first call, and later calls return the
 * same vector.
 */
#include "support/Code128Corpus.h"

#include "support/FixtureTable.h"
#include "support/ZintDump.h"

#include <gtest/gtest.h>
#include <sstream>

namespace Solvaren::Test {

const std::vector<Code128Case>& Code128Cases() {
    static const std::vector<Code128Case> cases = [] {
        std::vector<Code128Case> loaded;
        for (const auto& fields : ReadFixtureTable("code128_cases.tsv")) {
            EXPECT_EQ(fields.size(), 5u);
            // A row of another length has already failed the test, and skipping it keeps the
            // indexes below in range.
            if (fields.size() != 5) {
                continue;
            }
            std::vector<std::string> args{"-b", fields[1]};
            std::istringstream options(fields[2]);
            for (std::string option; options >> option;) {
                // A lone "-" marks an empty options column and must not reach zint.
                if (option != "-") {
                    args.push_back(option);
                }
            }
            args.push_back("-d");
            args.push_back(fields[3]);
            const std::vector<std::string> rows = ZintDumpRows(args);
            EXPECT_EQ(rows.size(), 1u) << fields[0];
            // A "-" in the last column means the symbol decodes to its own text.
            loaded.push_back({fields[0], std::stoi(fields[1]), rows.empty() ? "" : DumpRowToWidths(rows[0]),
                              fields[4] == "-" ? fields[3] : UnescapeBytes(fields[4])});
        }
        return loaded;
    }();
    return cases;
}

std::string Code128WidthsOf(const std::string& text) {
    const std::vector<std::string> rows = ZintDumpRows({"-b", "20", "-d", text});
    EXPECT_EQ(rows.size(), 1u) << text;
    return rows.empty() ? "" : DumpRowToWidths(rows[0]);
}

} // namespace Solvaren::Test
