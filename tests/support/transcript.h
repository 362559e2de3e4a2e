#pragma once

#include <QString>
#include <QStringList>

class ChatWidget;
class QTextBlock;

// What a chat window shows, as text the tests compare.
namespace Transcript {

// A paragraph's text, each emoticon picture written as {n}.
QString describe(const QTextBlock& block);
// Every message of the window as "header|body".
QStringList of(const ChatWidget& window);

} // namespace Transcript
