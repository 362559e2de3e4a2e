/*
 * Answers every request to the scripted server with JSON naming loopback, the port set by
 * setMsgPort and a token numbered by the served counter.
 */
#include "tokenserver.h"

TokenServer::TokenServer()
{
    m_server.setResponder([this](const QByteArray&) {
        // Pre-increment makes the first answer carry "fresh-1", and lastToken() then names the
        // token of the answer just given.
        const int n = ++m_served;
        ScriptedServer::Answer answer;
        answer.pieces = {ScriptedServer::jsonAnswer(
            "{\"Host\":\"127.0.0.1\",\"Port\":" + QByteArray::number(m_msgPort) + ",\"Token\":\"" +
            token(n) + "\"}")};
        return answer;
    });
}

QByteArray TokenServer::token(int n)
{
    return "fresh-" + QByteArray::number(n);
}

QList<QByteArray> TokenServer::requestLines() const
{
    QList<QByteArray> lines;
    // Keeps each request up to its first CRLF, which is the HTTP request line with method and
    // path.
    for (const QByteArray& request : m_server.requests())
        lines.append(request.left(request.indexOf("\r\n")));
    return lines;
}
