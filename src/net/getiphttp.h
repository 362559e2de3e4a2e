#pragma once

#include "httpget.h"

class QString;

// Reads the user's outside address and location from an IP-echo page (GB18030 text):
// request(url, true) appends them to the two outputs.
class GetIpHttp : public HttpGet
{
    Q_OBJECT
public:
    explicit GetIpHttp(QObject* parent = nullptr);

    void setOutputs(QString* address, QString* location);

    // What processReply() reads from a page; public for the page's own tests.
    static void readPage(const QByteArray& page, QString* address, QString* location);

protected:
    bool processReply(const QByteArray& data) override;

private:
    QString* m_address = nullptr;
    QString* m_location = nullptr;
};
