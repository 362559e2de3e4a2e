// The chat window over a long conversation.
//   bench_chat append [runs]  median time to show one received message in a window that holds
//                             10,000 messages against one that holds 100
//   bench_chat memory         resident growth of one window after 10,000 messages
//   bench_chat huge           time to show a 4 MB message without a break in an open window
//                             and a 10 MB one in a window opened later, beside a plain text
//                             view given 50,000 and 100,000 such characters whole
#include "chatwidget.h"
#include "median.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextEdit>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kLong = 10000;
constexpr int kShort = 100;

PersonInfo contact()
{
    PersonInfo p;
    p.setUserId(9);
    p.setNickName(QStringLiteral("小红"));
    p.setOnline(true);
    return p;
}

// About 60 characters with one emoticon, different every time.
stChatMsgInfo message(int i)
{
    stChatMsgInfo msg;
    msg.senderId = 9;
    msg.sendTime = 1700000000000 + qint64(i) * 1000;
    msg.body =
        QStringLiteral("第%1条：今天天气真不错，我们下午一起去湖边散步吧[哈哈]，顺便看看荷花，"
                       "晚上再找家店吃饭，好不好呀？")
            .arg(i, 5, 10, QLatin1Char('0'));
    return msg;
}

void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

ChatWidget* filledWindow(int count, int x)
{
    auto* window = new ChatWidget(contact());
    window->move(x, 40);
    window->show();
    settle();
    for (int i = 0; i < count; ++i)
        window->showMessage(message(i));
    settle();
    return window;
}

// Milliseconds to show one more message, up to the moment the window has handled it.
double appendOnce(ChatWidget* window, int i)
{
    QElapsedTimer timer;
    timer.start();
    window->showMessage(message(i));
    settle();
    return timer.nsecsElapsed() / 1e6;
}

int append(int runs)
{
    ChatWidget* small = filledWindow(kShort, 10);
    ChatWidget* large = filledWindow(kLong, 520);
    std::vector<double> smallMs, largeMs;
    // Alternate, so that both see the same machine load.
    for (int r = 0; r < runs; ++r) {
        smallMs.push_back(appendOnce(small, kShort + r));
        largeMs.push_back(appendOnce(large, kLong + r));
    }
    const double s = median(smallMs), l = median(largeMs);
    std::printf("chat window append (median of %d): %d messages %.3f ms, %d messages %.3f ms\n",
                runs, kLong, l, kShort, s);
    std::printf("chat/append %d vs %d time ratio: %.2f\n", kLong, kShort, s > 0 ? l / s : 0);
    delete large;
    delete small;
    return 0;
}

int memory()
{
    // A window shown once and gone, so that the first one's one-off costs (style, fonts,
    // pictures) are not counted against the messages.
    delete filledWindow(1, 10);
    malloc_trim(0);
    const double before = residentMb();
    ChatWidget* window = filledWindow(kLong, 10);
    malloc_trim(0);
    const double after = residentMb();
    std::printf("chat window resident memory: %.1f MB before, %.1f MB after %d messages\n", before,
                after, kLong);
    std::printf("chat/window %d messages memory MB: %.1f\n", kLong, after - before);
    delete window;
    return 0;
}

double showHuge(ChatWidget* window, int bytes)
{
    stChatMsgInfo msg = message(0);
    msg.body = QString(bytes, QLatin1Char('x'));
    QElapsedTimer timer;
    timer.start();
    window->showMessage(msg);
    settle();
    window->repaint();
    return timer.nsecsElapsed() / 1e6;
}

// What a view costs when it is given the whole text of one paragraph without a break.
double plainView(int chars)
{
    QTextEdit view;
    view.setReadOnly(true);
    view.resize(460, 300);
    view.show();
    settle();
    QElapsedTimer timer;
    timer.start();
    view.setPlainText(QString(chars, QLatin1Char('x')));
    settle();
    view.repaint();
    return timer.nsecsElapsed() / 1e6;
}

int huge()
{
    ChatWidget* open = filledWindow(kShort, 10);
    const double intoOpen = showHuge(open, 4 << 20);
    delete open;

    // Opened later: the message waits, then is shown into a new window as it opens.
    auto* later = new ChatWidget(contact());
    QElapsedTimer timer;
    timer.start();
    showHuge(later, 10 << 20);
    later->show();
    settle();
    later->repaint();
    const double openedLater = timer.nsecsElapsed() / 1e6;
    delete later;

    const double plain50 = plainView(50000);
    const double plain100 = plainView(100000);
    std::printf("plain text view, one paragraph without a break: 50,000 characters %.0f ms, "
                "100,000 characters %.0f ms\n",
                plain50, plain100);
    std::printf("chat/4 MB message without a break into an open window ms: %.1f\n", intoOpen);
    std::printf("chat/10 MB message without a break, window opened later ms: %.1f\n", openedLater);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("append");
    if (mode == QLatin1String("memory"))
        return memory();
    if (mode == QLatin1String("huge"))
        return huge();
    return append(argc > 2 ? std::max(1, atoi(argv[2])) : 101);
}
