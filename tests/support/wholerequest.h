#pragma once

#include <QByteArray>

// Enough of an HTTP request to answer it: the header block and Content-Length bytes of body.
bool isWholeRequest(const QByteArray& data);
