#pragma once

#include <QString>

class QFontMetrics;

// Text from the service (names, statuses, cities) made fit to show: control characters and
// the characters that turn the writing direction (which could make a name read backwards or
// hide part of it) are left out, line breaks and tabs become spaces, and only the first
// characters are kept, so that a name of many megabytes costs nothing to lay out. Whatever
// shows a server's name or status goes through here; ElidedLabel does it for labels.
namespace DisplayText {

// Kept of a name or status before it is laid out: more than any label shows.
constexpr int kMaxChars = 256;
// A window title or a line header: no wider than a title bar.
constexpr int kTitleChars = 64;
// A tool tip shows this much of the text, in lines of at most kToolTipLineChars.
constexpr int kToolTipChars = 512;
constexpr int kToolTipLineChars = 64;

// True for what is never shown: C0 and C1 controls, DEL, and the bidirectional marks,
// embeddings, overrides and isolates.
bool isHidden(char32_t c);

// The text as it may be shown: hidden characters dropped, line breaks and tabs as spaces,
// at most `maxChars` characters (the last one "…" when the text was longer). A character
// is never cut in half.
QString clean(const QString& text, int maxChars = kMaxChars);

// For a window title or a header inside a view: clean() to kTitleChars.
QString title(const QString& text);

// One line of at most `width` pixels, cut with "…" when wider.
QString elided(const QString& text, const QFontMetrics& metrics, int width);

// The full text for a tool tip: cleaned, bounded, long runs broken into lines, and escaped
// so that nothing in it is read as markup. Empty for an empty text.
QString toolTip(const QString& text);

} // namespace DisplayText
