/*
 * Resets shared state before each test and supplies a test main that needs no GUI.
 */
#include "tst_net.h"

#include "requestmanager.h"
#include "restrequest.h"
#include "servicesettings.h"
#include "userinfo.h"

#include <QTest>

void TestNet::init()
{
    UserInfo::cleanup();
    RequestManager::cleanup();
    setApplicationKey(QString());
    RestRequest::setHost(QString());
}

QTEST_GUILESS_MAIN(TestNet)
