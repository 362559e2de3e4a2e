// Feeds arbitrary bytes to the message frame splitter, in pieces whose size the input's first
// byte chooses, and every frame it cuts to the dispatcher; then checks the outgoing builders.
#include "framedispatcher.h"
#include "framesplitter.h"
#include "msgframe.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void checkResult(const QByteArray& body, const FrameDispatcher::Result& r)
{
    // Name and content come from the body's own bytes, never from beyond it.
    check(r.frame.command.size() + r.frame.content.size() + 6 <=
          std::max<qsizetype>(body.size(), 6));
    check(!r.frame.command.contains('\0'));
    const qsizetype size = r.frame.content.size();
    switch (r.command) {
    case FrameDispatcher::Auth:
        check(r.authResult == 1 || r.authResult == -1);
        break;
    case FrameDispatcher::ListOnline:
        check(r.accepted == (size % 12 == 0));
        check(!r.accepted || r.online.size() * 12 == size);
        break;
    case FrameDispatcher::NewNotice:
        check(r.accepted == (size % 8 == 0));
        check(r.notices.size() * 8 <= size);
        break;
    case FrameDispatcher::OnlineStatusChanged:
        check(r.accepted == (size > 0 && size % 13 == 0));
        check(!r.accepted || r.statuses.size() * 13 == size);
        for (const auto& s : r.statuses)
            check(s.status >= 0 && s.status <= 255);
        break;
    case FrameDispatcher::SendTalk:
        check(r.talkResult >= 0 && r.talkResult <= 255);
        break;
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype step = data[0] % 64 + 1;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const auto total = static_cast<qsizetype>(size - 1);

    // A small cap, so that over-long length fields are reached.
    FrameSplitter splitter(4096);
    qsizetype fed = 0;
    qsizetype handed = 0;
    bool broken = false;
    while (fed < total && !broken) {
        const qsizetype piece = std::min(step, total - fed);
        splitter.append(bytes + fed, piece);
        fed += piece;
        for (;;) {
            QByteArray body;
            const FrameSplitter::Result result = splitter.next(&body);
            if (result == FrameSplitter::Frame) {
                handed += 4 + body.size();
                check(handed <= fed && body.size() <= 4096);
                checkResult(body, FrameDispatcher::dispatch(body));
                continue;
            }
            // Waiting for more means a frame is open or not even a length field is there,
            // so a zero length field never holds back what follows it.
            check(result != FrameSplitter::NeedMore || splitter.pendingLength() != 0 ||
                  splitter.available() < 4);
            broken = result == FrameSplitter::TooLong;
            break;
        }
        check(splitter.available() <= fed - handed);
    }

    // Whatever the text of a chat message, the receiver reads back the same body and "To".
    const QString text = QString::fromUtf8(bytes, total);
    QJsonParseError error;
    const QJsonDocument doc =
        QJsonDocument::fromJson(MsgFrame::talkContent(42, text).toUtf8(), &error);
    check(error.error == QJsonParseError::NoError);
    const QJsonObject object = doc.object();
    check(object.size() == 2 && object.value(QLatin1String("To")).toInteger() == 42);
    check(object.value(QLatin1String("Body")).toString() == text);

    // A built frame reads back as it was built.
    const QByteArray input(bytes, total);
    const qsizetype cut = std::min<qsizetype>(data[0] % 24, total);
    QByteArray command = input.left(cut);
    command.replace('\0', 'x');
    const QByteArray content = input.mid(cut);
    const QByteArray frame = MsgFrame::build(command, content);
    const MsgFrame back = MsgFrame::parse(frame.mid(4));
    check(back.command == command && back.content == content);
    return 0;
}
