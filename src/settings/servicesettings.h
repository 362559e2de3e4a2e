#pragma once

#include <QString>

// Where the web service, the web site and the message server's partner pages live, and the
// application key. Read once from service.ini ([Service] section) in the data root; a
// missing file or key means the built-in default, which points at the local service.
struct ServiceSettings
{
    QString restHost;    // host or host:port of the web service
    QString siteUrl;     // the web site's base address
    QString spaceUrl;    // the personal space
    QString pageUrl;     // personal pages; a user name is appended
    QString registerUrl; // the registration site
    QString ipEchoUrl;   // the IP-echo page
    QString appKey;      // the application key sent with every web request
    // The update publisher's Ed25519 public key, 64 hex digits; empty: no update installs.
    QString updateKey;

    static ServiceSettings defaults();
    static ServiceSettings load(const QString& iniPath);

    // The settings of this run (loaded from the data root on first use).
    static ServiceSettings current();
    // Tests point the program at their own service.
    static void setCurrent(const ServiceSettings& settings);
};

// The process-wide application key: empty until start-up sets it.
QString applicationKey();
void setApplicationKey(const QString& key);
