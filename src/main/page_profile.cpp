#include "main/page_profile.h"

#include <filesystem>

namespace nuvok {
namespace {

void note_places(const QWebEngineProfile& profile, AppPaths& paths) {
  for (const QString& dir : {profile.persistentStoragePath(), profile.cachePath()}) {
    if (!dir.isEmpty()) paths.webview_dirs.emplace_back(dir.toStdString());
  }
}

}  // namespace

QWebEngineProfile* make_page_profile(QObject* parent, AppPaths& paths) {
  auto* profile = new QWebEngineProfile(QStringLiteral("nuvok"), parent);
  // A named profile already has a place of its own (under the program's name) with files in it.
  note_places(*profile, paths);
  std::filesystem::create_directories(paths.profile_dir);
  profile->setPersistentStoragePath(QString::fromStdString((paths.profile_dir / "webview").string()));
  profile->setCachePath(QString::fromStdString((paths.cache_dir / "webview").string()));
  profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
  note_places(*profile, paths);
  return profile;
}

}  // namespace nuvok
