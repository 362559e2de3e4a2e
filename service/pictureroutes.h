#pragma once

class PictureFactory;
class Router;
class Store;

// Faces and photos over plain HTTP, at the addresses the answers hand out:
// /pics/face/<user id>.png and /pics/{small,middle,big}/<series>/<hhmm>.jpg.
class PictureRoutes
{
public:
    PictureRoutes(Store& store, PictureFactory& pictures);
    void install(Router& router);

private:
    Store& m_store;
    PictureFactory& m_pictures;
};
