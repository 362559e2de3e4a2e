// Splits and dispatches a stream of mixed message frames, fed in socket-sized pieces, and
// copies the same bytes in the same pieces with memcpy; prints both times and their ratio.
//   bench_frames [frames] [runs]
#include "framedispatcher.h"
#include "framesplitter.h"
#include "median.h"
#include "msgframe.h"

#include <QByteArray>
#include <QDataStream>
#include <QElapsedTimer>
#include <QIODevice>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr qsizetype kPiece = 64 * 1024; // what one readyRead typically brings

// Streams the values in argument order through a left fold, each in QDataStream's default
// big-endian layout, so the frame bodies below carry their fields as that stream writes them.
template <typename... T> QByteArray pack(T... values)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    (s << ... << values);
    return out;
}

// One frame of each kind the server sends, in a fixed rotation.
QByteArray stream(int frames)
{
    // Eight kinds, taken in turn by `i % kinds.size()`: with 10 frames the stream holds kinds 0 to
    // 7, then kinds 0 and 1 again.
    const QList<QByteArray> kinds = {
        MsgFrame::build("newTalk", R"({"ReceiverID":1001,"SenderID":42,"Body":"晚上好 see you )"
                                   R"(at 8 \"there\"","SendTime":1355000000123})"),
        MsgFrame::build("onlineStatusChanged",
                        pack(quint8(1), qint64(42), qint32(3), quint8(0), qint64(43), qint32(9))),
        MsgFrame::build("newNotice", pack(qint32(1), qint32(3), qint32(2), qint32(5))),
        MsgFrame::build("time", pack(qint64(1355000000123))),
        MsgFrame::build("auth", "OK"),
        MsgFrame::build("listOnline", pack(qint64(7), qint32(1), qint64(8), qint32(0), qint64(9),
                                           qint32(1), qint64(10), qint32(0))),
        MsgFrame::build("sendTalk", QByteArray(1, '\1')),
        MsgFrame::build("forcedOffline", {}),
    };
    QByteArray out;
    for (int i = 0; i < frames; ++i)
        out += kinds.at(i % kinds.size());
    return out;
}

// Returns a sum of the results, so nothing can be left out.
qint64 splitAndDispatch(const QByteArray& bytes, int* frames)
{
    FrameSplitter splitter;
    qint64 sum = 0;
    int count = 0;
    QByteArray body;
    // The last piece is shorter, `bytes.size() - at`, and frames may straddle piece boundaries, so
    // the splitter must carry a partial frame from one append to the next.
    for (qsizetype at = 0; at < bytes.size(); at += kPiece) {
        splitter.append(bytes.constData() + at, std::min(kPiece, bytes.size() - at));
        // Drains every complete frame after each piece before the next append, as a socket reader
        // would.
        while (splitter.next(&body) == FrameSplitter::Frame) {
            const FrameDispatcher::Result r = FrameDispatcher::dispatch(body);
            // Folds fields from every kind of result into one sum, so the dispatch work has an
            // observable effect and cannot be dropped as unused.
            sum += r.command + r.authResult + r.serverTime + r.online.size() + r.notices.size() +
                   r.chat.senderId + r.chat.body.size() + r.statuses.size();
            ++count;
        }
    }
    *frames = count;
    return sum;
}

// `target` must hold at least `bytes.size()` bytes; no bound is checked here.
qint64 copyPieces(const QByteArray& bytes, std::vector<char>& target)
{
    for (qsizetype at = 0; at < bytes.size(); at += kPiece)
        std::memcpy(target.data() + at, bytes.constData() + at,
                    size_t(std::min(kPiece, bytes.size() - at)));
    // Reading back the middle byte makes the copy observable, so it cannot be dropped.
    return target[size_t(bytes.size() / 2)];
}

} // namespace

int main(int argc, char* argv[])
{
    // A missing or non-numeric count reads as 0 through atoi and is raised to 1.
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const QByteArray bytes = stream(frames);
    std::vector<char> target(size_t(bytes.size()));

    std::vector<double> ours;
    std::vector<double> floor;
    qint64 sink = 0;
    copyPieces(bytes, target); // touch the target's pages before measuring
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        int seen = 0;
        sink += splitAndDispatch(bytes, &seen);
        ours.push_back(double(timer.nsecsElapsed()) / 1e6);
        // A count that differs from the frames built means frames were lost or merged, so the
        // timing would not be comparable.
        if (seen != frames) {
            std::fprintf(stderr, "split %d frames of %d\n", seen, frames);
            return 1;
        }
        timer.restart();
        sink += copyPieces(bytes, target);
        floor.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const double oursMs = median(ours);
    // The floor is kept at no less than 1e-3 ms so the ratio below never divides by zero.
    const double floorMs = std::max(median(floor), 1e-3);
    std::printf("split and dispatch %d frames (%.1f MB), median of %d: %.2f ms; memcpy %.3f ms "
                "(check %lld)\n",
                frames, double(bytes.size()) / 1e6, runs, oursMs, floorMs,
                static_cast<long long>(sink % 1000));
    std::printf("frames/memcpy time ratio: %.2f\n", oursMs / floorMs);
    return 0;
}
