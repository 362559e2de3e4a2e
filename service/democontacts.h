#pragma once

#include <QString>

// Extra contacts for the "demo" account, for trying and measuring long lists: `count` made-up
// users spread in turn over demo's recent contacts, friends, follows and fans, each with a
// face like every user. They cannot sign in. Running again with the same or a smaller count
// adds nothing; a larger one adds the missing users.
namespace DemoContacts {

bool add(const QString& databasePath, int count, QString* error);

} // namespace DemoContacts
