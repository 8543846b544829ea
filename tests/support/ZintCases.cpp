/*
 * Turns fixture table rows into test cases. Each row is split into fields, its zint arguments are
 * cut up with quotes respected, and its options are kept as plain words that Has, Value and
 * TypeMask search on demand. An unknown type name therefore shows up only when TypeMask is called,
 * not while the table is read.
 */
#include "support/ZintCases.h"

#include "core/BarcodeTypes.h"
#include "support/FixtureTable.h"

#include <sstream>
#include <stdexcept>

namespace Solvaren::Test {

bool ZintCase::Has(const std::string& option) const {
    for (const std::string& o : options) {
        if (o == option) {
            return true;
        }
    }
    return false;
}

std::optional<std::string> ZintCase::Value(const std::string& key) const {
    for (const std::string& o : options) {
        // The size test makes the index of '=' valid, and the '=' stops "type" from matching
        // "types=...". The first match wins, and "key=" yields an empty string rather than no
        // value.
        if (o.size() > key.size() && o.compare(0, key.size(), key) == 0 && o[key.size()] == '=') {
            return o.substr(key.size() + 1);
        }
    }
    return std::nullopt;
}

unsigned long long ZintCase::TypeMask() const {
    const std::optional<std::string> types = Value("types");
    if (!types) {
        return 0;
    }
    unsigned long long mask = 0;
    std::stringstream list(*types);
    for (std::string type; std::getline(list, type, ',');) {
        const auto bit = TypeMaskOf(type);
        if (!bit) {
            throw std::runtime_error("zint_cases.tsv: unknown type " + type + " in " + name);
        }
        mask |= *bit;
    }
    return mask;
}

std::vector<std::string> SplitZintArguments(const std::string& text) {
    std::vector<std::string> args;
    std::string current;
    bool quoted = false;
    // Tells an argument written as "" from no argument at all, so an empty quoted piece is kept
    // while repeated spaces add nothing.
    bool started = false;
    for (const char c : text) {
        // Quotes may open inside a word and are dropped: --data="a b" becomes the single argument
        // --data=a b.
        if (c == '"') {
            quoted = !quoted;
            started = true;
        } else if (c == ' ' && !quoted) {
            if (started) {
                args.push_back(current);
            }
            current.clear();
            started = false;
        } else {
            current += c;
            started = true;
        }
    }
    if (quoted) {
        throw std::runtime_error("unbalanced quote in zint arguments: " + text);
    }
    if (started) {
        args.push_back(current);
    }
    return args;
}

std::vector<ZintCase> ReadZintCases(const std::string& fileName) {
    std::vector<ZintCase> rows;
    for (const auto& fields : ReadFixtureTable(fileName)) {
        if (fields.size() != 6) {
            throw std::runtime_error(fileName + ": a row needs 6 fields");
        }
        ZintCase c;
        c.name = fields[0];
        c.zintArgs = SplitZintArguments(fields[1]);
        c.expectedName = fields[2];
        c.expectedValue = UnescapeBytes(fields[3]);
        c.orientation = std::stoi(fields[4]);
        // A lone "-" marks a row without options; otherwise whitespace separates them, so an
        // option cannot contain a space.
        if (fields[5] != "-") {
            std::stringstream options(fields[5]);
            for (std::string o; options >> o;) {
                c.options.push_back(o);
            }
        }
        rows.push_back(std::move(c));
    }
    return rows;
}

const std::vector<ZintCase>& ZintCases() {
    // Read once, on the first call; a read that throws is tried again on the next call.
    static const std::vector<ZintCase> cases = ReadZintCases("zint_cases.tsv");
    return cases;
}

} // namespace Solvaren::Test
