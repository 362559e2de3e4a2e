#include "hotkey.h"

namespace {
constexpr int VkF1 = 0x70;
constexpr int LongestKeyName = 3; // "F12"

// F1..F12 as their own keys; 0 when the name is not a function key.
int functionKey(const QByteArray& key)
{
    if (key.size() < 2 || key.at(0) != 'F')
        return 0;
    bool ok = false;
    const int n = key.mid(1).toInt(&ok);
    if (!ok || n < 1 || n > 12 || key.at(1) == '0')
        return 0;
    return VkF1 + n - 1;
}
} // namespace

int Hotkey::modifierValue(const QString& word)
{
    const QString w = word.toLower();
    if (w == QLatin1String("alt"))
        return Alt;
    if (w == QLatin1String("ctrl"))
        return Ctrl;
    if (w == QLatin1String("shift"))
        return Shift;
    if (w == QLatin1String("win"))
        return Win;
    return InvalidModifiers;
}

Hotkey Hotkey::parse(const QString& text, int previousModifiers)
{
    Hotkey h;
    h.parts = text.split(QLatin1Char('+'), Qt::KeepEmptyParts);
    const QByteArray key = h.parts.last().toUpper().toLatin1();
    if (key.isEmpty()) {
        h.error = QStringLiteral("empty key");
    } else if (key.size() > LongestKeyName) {
        h.error = QStringLiteral("key name too long: ") + h.parts.last();
    } else if (key.size() == 1) {
        h.virtualKey = static_cast<unsigned char>(key.at(0));
        h.keyValid = true;
    } else if (const int fn = functionKey(key)) {
        h.virtualKey = fn;
        h.keyValid = true;
    } else {
        // Other short names keep the old rule: the second character plus 0x3F.
        h.virtualKey = static_cast<unsigned char>(key.at(1)) + 0x3F;
        h.keyValid = true;
    }

    switch (h.parts.size()) {
    case 1:
        h.modifiers = 0;
        break;
    case 2:
        h.modifiers = modifierValue(h.parts.at(0));
        break;
    case 3:
        // An unknown word is all bits set, so the combination stays invalid.
        h.modifiers = modifierValue(h.parts.at(0)) | modifierValue(h.parts.at(1));
        break;
    default:
        h.modifiers = previousModifiers;
        break;
    }
    return h;
}
