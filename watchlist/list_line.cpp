#include "watchlist/list_line.h"

#include <optional>

#include "watchlist/stamp_line.h"

namespace fenmar {

ListLine classifyLine(std::string_view line, char separator, bool atStampSlot, std::string& path) {
    ListLine classified;
    classified.pathResult = parsePathLine(line, separator, path);
    if (classified.pathResult != PathLineResult::NotPathLine) {
        classified.kind = LineKind::PathChange;
        return classified;
    }
    if (isCommentOrBlank(line)) {
        classified.rule = parseRuleLine(line);
        bool rule = classified.rule.kind == RuleLineKind::Sets || classified.rule.kind == RuleLineKind::Ends;
        classified.kind = rule ? LineKind::RuleLine : LineKind::CommentOrBlank;
        return classified;
    }
    classified.kind = LineKind::FileEntry;
    if (!atStampSlot) return classified;
    if (std::optional<RunStamp> stored = readStoredStamp(line)) {
        classified.kind = LineKind::StoredStamp;
        classified.storedStamp = *stored;
    } else if (isStampLike(line)) {
        classified.kind = LineKind::DamagedStamp;
    }
    return classified;
}

}  // namespace fenmar
