#pragma once

#include "serviceoptions.h"

#include <QString>

#include <memory>

class ApiRoutes;
class DemoConsole;
class HttpServer;
class Installer;
class MsgServer;
class PictureFactory;
class PictureRoutes;
class SitePages;
class Store;

// The whole service: the database, the message listener on the Qt thread and the web side
// on its own threads. start() returns once both ports are listening.
class KalvoService
{
public:
    explicit KalvoService(const ServiceOptions& options);
    ~KalvoService();

    bool start(QString* error);
    void stop();

    quint16 httpPort() const;
    quint16 msgPort() const;
    bool seededThisRun() const;

private:
    ServiceOptions m_options;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<Installer> m_installer;
    std::unique_ptr<PictureFactory> m_pictures;
    std::unique_ptr<MsgServer> m_msg;
    std::unique_ptr<ApiRoutes> m_api;
    std::unique_ptr<PictureRoutes> m_pictureRoutes;
    std::unique_ptr<SitePages> m_site;
    std::unique_ptr<DemoConsole> m_console;
    std::unique_ptr<HttpServer> m_http;
};
