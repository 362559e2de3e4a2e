/*
 * Gives the abstract token provider its constructor and destructor.
 */
#include "connecttokenprovider.h"

ConnectTokenProvider::ConnectTokenProvider(QObject* parent)
    : QObject(parent)
{
}

ConnectTokenProvider::~ConnectTokenProvider() = default;
