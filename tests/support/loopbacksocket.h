#pragma once

#include <QByteArray>
#include <QtGlobal>

// Plain TCP sockets on 127.0.0.1 for the scaffolding's own servers and relays, which run on
// threads of their own and cannot use Qt's sockets there. Every descriptor is close-on-exec,
// so a program the test starts inherits none of them.
namespace LoopbackSocket {

// A connected socket to 127.0.0.1:port, or -1.
int connect(quint16 port);

// A socket listening on 127.0.0.1 on a free port (written to *port), address reuse on, or -1
// when no port could be had.
int listen(int backlog, quint16* port);

// Writes all of it, blocking, without SIGPIPE; false when the peer has gone.
bool sendAll(int fd, const char* data, qsizetype size);
bool sendAll(int fd, const QByteArray& bytes);

} // namespace LoopbackSocket
