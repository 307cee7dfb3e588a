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

// The value of a rule of `row`, after the "=": false when it is no value.
bool readValue(const RuleRow& row, std::string_view text, std::uint64_t& value) {
    if (!readDigits(text, row.most, value) || value < row.least) return false;
    if (text.empty() || isBlank(text.front())) return !row.unitRequired && onlyBlanks(text);
    char letter = upper(text.front());
    for (std::size_t i = 0; i < row.unitCount; ++i) {
        if (row.units[i].letter != letter) continue;
        value *= row.units[i].times;
        text.remove_prefix(1);
        return onlyBlanks(text);
    }
    return false;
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
    const RuleRow* row = nullptr;
    for (const RuleRow& candidate : RuleRows) {
        if (beginsWith(meant, candidate.name)) row = &candidate;
    }
    if (row == nullptr) return rule;
    std::string_view name = row->name;
    rule.key = row->key;
    rule.kind = RuleLineKind::Malformed;
    // The exact form: ';' in the first column, the key right after it.
    if (first != 0 || word != 1 || meant.size() <= name.size() || meant[name.size()] != '=') return rule;
    std::string_view value = meant.substr(name.size() + 1);
    if (onlyBlanks(value)) {
        rule.kind = RuleLineKind::Ends;
        return rule;
    }
    if (readValue(*row, value, rule.value)) rule.kind = RuleLineKind::Sets;
    return rule;
}

void Rules::apply(const RuleLine& line) {
    if (line.kind != RuleLineKind::Sets && line.kind != RuleLineKind::Ends) return;
    bool sets = line.kind == RuleLineKind::Sets;
    set[indexOf(line.key)] = sets;
    value[indexOf(line.key)] = sets ? line.value : 0;
}

}  // namespace fenmar
