#include "watchlist/rule_line.h"

#include <cstddef>

namespace fenmar {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether `text` begins with `key` in any letter case.
bool beginsWith(std::string_view text, std::string_view key) {
    if (text.size() < key.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (upper(text[i]) != key[i]) return false;
    }
    return true;
}

// Digits worth at most `most`, leading zeros allowed; false for none or
// more.
bool readDigits(std::string_view& text, std::uint64_t most, std::uint64_t& value) {
    std::size_t at = 0;
    value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
        if (value > most) return false;
        ++at;
    }
    if (at == 0) return false;
    text.remove_prefix(at);
    return true;
}

bool onlyBlanks(std::string_view text) {
    for (char c : text) {
        if (!isBlank(c)) return false;
    }
    return true;
}

// The value of a rule of `key`, after the "=": false when it is no value.
bool readValue(RuleKey key, std::string_view text, std::uint64_t& value) {
    if (key == RuleKey::MaxAge) {
        if (!readDigits(text, 9999, value) || value == 0 || text.empty()) return false;
        char unit = upper(text.front());
        if (unit != 'H' && unit != 'D') return false;
        text.remove_prefix(1);
        if (unit == 'D') value *= 24;
        return onlyBlanks(text);
    }
    if (!readDigits(text, 9999999999ULL, value)) return false;
    if (!text.empty() && !isBlank(text.front())) {
        char unit = upper(text.front());
        int shift = unit == 'K' ? 10 : unit == 'M' ? 20 : unit == 'G' ? 30 : -1;
        if (shift < 0) return false;
        value <<= shift;
        text.remove_prefix(1);
    }
    return onlyBlanks(text);
}

}  // namespace

RuleLine parseRuleLine(std::string_view line) {
    RuleLine rule;
    // Only a comment can be one: its first word begins with ';'.
    std::size_t first = 0;
    while (first < line.size() && isBlank(line[first])) ++first;
    if (first == line.size() || line[first] != ';') return rule;
    std::size_t word = first + 1;
    while (word < line.size() && isBlank(line[word])) ++word;
    std::string_view meant = line.substr(word);
    RuleKey key;
    std::string_view name;
    if (beginsWith(meant, "MAXAGE")) {
        key = RuleKey::MaxAge;
        name = "MAXAGE";
    } else if (beginsWith(meant, "MINSIZE")) {
        key = RuleKey::MinSize;
        name = "MINSIZE";
    } else {
        return rule;
    }
    rule.key = key;
    rule.kind = RuleLineKind::Malformed;
    // The exact form: ';' in the first column, the key right after it.
    if (first != 0 || word != 1 || meant.size() <= name.size() || meant[name.size()] != '=') return rule;
    std::string_view value = meant.substr(name.size() + 1);
    if (onlyBlanks(value)) {
        rule.kind = RuleLineKind::Ends;
        return rule;
    }
    if (readValue(key, value, rule.value)) rule.kind = RuleLineKind::Sets;
    return rule;
}

void Rules::apply(const RuleLine& line) {
    if (line.kind != RuleLineKind::Sets && line.kind != RuleLineKind::Ends) return;
    bool sets = line.kind == RuleLineKind::Sets;
    if (line.key == RuleKey::MaxAge) {
        maxAgeHours = sets ? line.value : 0;
    } else {
        minSizeSet = sets;
        minSizeBytes = sets ? line.value : 0;
    }
}

}  // namespace fenmar
