#pragma once

#include <QString>
#include <QStringList>

// The 45 emoticons. Number i (1-based) is typed as its bracketed code, drawn by the picture
// ":/expression/<i>.gif" and is the id of its button; 1-6 sit in the chat window's quick
// row, 7-45 in the chooser grid.
namespace Emoticons {

constexpr int kCount = 45;
constexpr int kQuickCount = 6;
constexpr int kChooserColumns = 9;

// Code of number i, brackets included; empty outside 1-45.
QString code(int number);
// Number of an exact code; 0 for any other text.
int number(const QString& code);
QString picturePath(int number);

// Cuts a message at every bracketed word (\[\w*\]): the text before each one, then the word
// itself, and at the end the rest. Pieces may be empty; joined they give the text back.
QStringList split(const QString& text);

} // namespace Emoticons
