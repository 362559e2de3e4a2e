#pragma once

#include <QString>
#include <QStringList>

// Keeps the girls folder small: every minute brings a middle picture, a large one and a
// wallpaper copy, and a run of days would otherwise fill the disk.
namespace GirlsFolder {

// How many of the most recent pictures stay.
constexpr int kKeep = 24;

// Deletes all but the `keep` most recently written files in `dir`; the files named in
// `keepNames` stay whatever their age. Returns how many files went.
int prune(const QString& dir, int keep, const QStringList& keepNames);

} // namespace GirlsFolder
