#pragma once

#include <QString>
#include <QStringList>

// The hotkey text of config.ini ("ctrl+alt+h", "shift+F2", "h") parsed into the modifier
// bits (alt 1, ctrl 2, shift 4, win 8) and the virtual key code of the Windows build, which
// the key grab maps to the desktop's own keys.
struct Hotkey
{
    enum Modifier { Alt = 1, Ctrl = 2, Shift = 4, Win = 8 };
    static constexpr int InvalidModifiers = -1; // all 32 bits: an unknown modifier word

    QStringList parts;
    int modifiers = 0;
    int virtualKey = 0;
    bool keyValid = false; // false: empty or over-long key part, nothing is registered
    QString error;         // why the key part was refused

    // `previousModifiers` is kept when the text has four parts or more.
    static Hotkey parse(const QString& text, int previousModifiers);
    static int modifierValue(const QString& word);

    bool isValid() const { return keyValid && modifiers != InvalidModifiers; }
};
