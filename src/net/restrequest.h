#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

// Base of every request to the web service. A request knows its path, its parameters and how
// to read its answer; the request manager sends it.
class RestRequest : public QObject
{
    Q_OBJECT
public:
    explicit RestRequest(QObject* parent = nullptr);
    ~RestRequest() override;

    // The web service's host or host:port, configured once at start-up; every request's URL
    // takes it from here. Defaults to the local service.
    static void setHost(const QString& host);
    static QString host();
    static QString defaultHost();

    // "http://" + host + "/apps/veziror/" + the request's path; no query.
    QUrl makeUrl();
    // Format 0: key=value joined by "&" (raw parameters ignored). Format 1: a JSON object,
    // text parameters first, then raw ones bare, each group in key order.
    QByteArray makeParams();
    // False for an empty answer, invalid JSON, or an answer analyze() refuses.
    bool parse(const QString& answer);

    int errorCode() const { return m_errorCode; }
    QString errorMessage() const { return m_errorMessage; }
    int paramFormat() const { return m_paramFormat; }
    void setParamFormat(int format) { m_paramFormat = format; }
    // The full path once makeUrl() has run.
    QString path() const { return m_path; }

    // The text as a JSON string literal, quotes included.
    static QByteArray jsonQuoted(const QString& text);

protected:
    virtual void initPath();
    virtual void initParams();
    virtual bool analyze(const QVariant& answer);

    QString m_path;
    QMap<QString, QString> m_stringParams;
    QMap<QString, QString> m_rawParams;
    int m_errorCode = 0;
    QString m_errorMessage;
    QUrl m_url;
    int m_paramFormat = 0;
};
