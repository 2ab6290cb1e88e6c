#pragma once

#include <QString>
#include <optional>

namespace corvanta {

// The content type a post or draft has when none was given.
inline constexpr char16_t kDefaultContentType[] = u"general_post";
// The picker option that means "the user types a type of their own".
inline constexpr char16_t kCustomContentTypeOption[] = u"__custom__";

// Trimmed, lower-cased, every run of characters outside a-z and 0-9 turned into one "_",
// one "_" removed at each end. Empty when the text holds no letter or digit.
QString slugifyKey(const QString& text);

// The canonical content type: the slug of the text, "general_post" when that is empty.
QString normalizeContentType(const std::optional<QString>& value);
// "General post", "Coding guide", "AI tool guide", else the canonical type with blanks for "_".
QString contentTypeDisplayLabel(const std::optional<QString>& value);
// "Custom type" for the custom option, else the display label of the option value.
QString contentTypeOptionLabel(const QString& option);
// The content type a picker yields: the typed text when the custom option is picked.
QString resolveContentTypeInput(const QString& customText, const QString& option);

bool isCodingGuideType(const std::optional<QString>& value);
bool isAiToolGuideType(const std::optional<QString>& value);
bool isGuideLikeType(const std::optional<QString>& value);
// The draft intent: "tool_guide", "guide" or "how_to".
QString intentForContentType(const std::optional<QString>& value);

} // namespace corvanta
