/*
 * Finds out whether the packaged content version differs from the last one stored, and whether the
 * server offers other content. Both questions start from the build config, loaded through a
 * resource host. The local one compares its resVer with a preference; the server one sends both
 * versions in a query and leaves the reply to a coroutine, which parses it, checks the content
 * address and may probe the content folder. Trouble on the server path is logged and reported as
 * "no update", so the boot can go on. Nothing here stores the new version: that is up to the
 * caller, through SetPreAppVersion.
 */
#include "update/VersionCheck.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

#include "engine/assets/text_asset.h"
#include "engine/core/engine.h"
#include "engine/net/UrlPolicy.h"
#include "engine/platform/platform.h"
#include "engine/platform/preferences.h"
#include "shell/AppConst.h"
#include "shell/BootInterfaces.h"
#include "shell/Facade.h"
#include "shell/Message.h"
#include "update/MyHttp.h"
#include "util/log/LogSystem.h"

namespace BundleSolutionSDK {

using com::Log::plugin::log::LogSystem;

namespace {

// Works byte by byte, so each byte of a UTF-8 character gets its own escape, and "1.0 b" becomes
// "1.0%20b". The unsigned type matters: a negative char would be invalid for isalnum and as an
// index into hex.
std::string PercentEncode(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// A missing key and a value of another type both give nullopt; a number is not converted to text.
std::optional<std::string> StringKey(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The fallback when a caller passes no host. The result can be null, which LoadBuildConfig checks
// for.
LuaFramework::IResourceHost* Registered() {
  return LuaFramework::AppFacade::Instance()->GetManager<LuaFramework::IResourceHost>(LuaFramework::ManagerName::Resource);
}

// Calls back once, whichever way the check ends.
struct OnceCallback {
  VersionCheck::ServerCallback callback;
  bool called = false;
  void operator()(const std::string& parent, const std::string& current, bool need, const std::string& urls) {
    if (called) return;
    // Set before the callback runs, so that a callback leading back here returns at the check
    // above.
    called = true;
    if (callback) callback(parent, current, need, urls);
  }
  // Passes empty versions and an empty address, so the receiver sees only "no update"; the reason
  // goes to the log alone.
  void NoUpdate(const std::string& why) {
    LogSystem::WarnT("", "Version check: {0}; going on without an update", why);
    (*this)("", "", false, "");
  }
};

// Waits for the reply, then reports through once on every way out. Strings and shared pointers are
// taken by value because the routine outlives the call that starts it. The driver is a plain
// pointer and must stay alive until the probe has been sent.
engine::Routine RunCheck(std::shared_ptr<OnceCallback> once, engine::WebRequestPtr request, engine::WebRequestDriver* driver,
                         std::string appVersion, std::string resVersion, std::string checkUrl, double timeout) {
  engine::Until done([request] { return request->IsDone(); });
  co_await done;
  if (request->IsNetworkError()) {
    once->NoUpdate("network error: " + engine::RedactUrl(request->Error()));
    co_return;
  }
  if (request->ResponseCode() != 200) {
    once->NoUpdate("status " + std::to_string(request->ResponseCode()) + " from " + engine::RedactUrl(request->Url()));
    co_return;
  }
  VersionCheck::Answer answer;
  // ReadAnswer throws on a reply of the wrong shape. Catching it here turns that into "no update";
  // otherwise the callback would not be reached.
  try {
    answer = VersionCheck::ReadAnswer(request->Text(), appVersion, resVersion, checkUrl);
  } catch (const std::exception& e) {
    once->NoUpdate(std::string("malformed answer: ") + e.what());
    co_return;
  }
  // A build without an entry is a normal outcome, not a failure: it is logged as information, and
  // the callback gets the build's own versions instead of empty ones.
  if (!answer.listed) {
    LogSystem::InfoT("", "Version check: the version file has no entry for build {0}; no update", appVersion);
    (*once)(answer.parentVersion, answer.currentVersion, false, "");
    co_return;
  }
  if (answer.needUpdates) {
    // This address comes out of the reply, so it has to pass the address rule itself before
    // anything is requested from it.
    engine::UrlVerdict verdict = engine::CheckContentUrl(answer.urls, MyHttp::PlainHttpSetting());
    if (!verdict.allowed) {
      LogSystem::ErrorT("", "Refused content address {0}: {1}", engine::RedactUrl(answer.urls), verdict.reason);
      once->NoUpdate("the content address is refused");
      co_return;
    }
  }
  // The folder a version file points at must hold a "_list": a file edited by hand or a pruned
  // folder would otherwise start a download that can never succeed. One byte is enough to know
  // (416 answers an empty list).
  if (answer.needUpdates && answer.fromVersionFile) {
    const std::string list = answer.urls + "/_list";
    auto probe = engine::WebRequest::Get(list);
    probe->SetRequestHeader("Range", "bytes=0-0");
    probe->SetRequestHeader("Connection", "close");
    // The probe gets the full timeout again, so with the default of 15 seconds the two requests
    // can together wait about 30.
    probe->SetTimeout(timeout);
    try {
      probe->Send(*driver);
    } catch (const std::exception& ex) {
      once->NoUpdate(ex.what());
      co_return;
    }
    engine::Until probed([probe] { return probe->IsDone(); });
    co_await probed;
    const long status = probe->ResponseCode();
    // 206 is the normal reply to a range request, while 200 comes from a server that ignores
    // Range. Other statuses, such as 404, mean the list cannot be fetched.
    if (probe->IsNetworkError() || (status != 200 && status != 206 && status != 416)) {
      once->NoUpdate("content " + answer.currentVersion + " is not in place: " +
                     (probe->IsNetworkError() ? "network error: " + probe->Error()
                                              : "status " + std::to_string(probe->ResponseCode())) +
                     " for " + list);
      co_return;
    }
  }
  LogSystem::InfoT("", "Version check: content {0} (build {1}), ours {2}, update {3}", answer.currentVersion,
                   answer.parentVersion, resVersion, answer.needUpdates ? "needed" : "not needed");
  (*once)(answer.parentVersion, answer.currentVersion, answer.needUpdates, answer.urls);
}

// Removes "." and ".." segments of a path that starts with "/".
std::string RemoveDotSegments(std::string_view path) {
  // The views point into path, so its text must stay alive until the result is joined below.
  std::vector<std::string_view> in, out;
  // Starting at 1 skips the leading slash; an empty path would make substr throw.
  for (size_t pos = 1;;) {
    size_t next = path.find('/', pos);
    in.push_back(path.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos));
    if (next == std::string_view::npos) break;
    pos = next + 1;
  }
  for (size_t i = 0; i < in.size(); ++i) {
    const bool last = i + 1 == in.size();
    if (in[i] == "..") {
      // A ".." with nothing left to remove is dropped, so the path cannot climb above the root.
      if (!out.empty()) out.pop_back();
    } else if (in[i] != ".") {
      out.push_back(in[i]);
      continue;
    }
    // A dot segment at the end names a folder, and the empty segment keeps its slash: "/a/b/.."
    // becomes "/a/", whereas "/a/./c/../d" becomes "/a/d".
    if (last) out.push_back("");
  }
  std::string result;
  for (auto seg : out) result += "/" + std::string(seg);
  return result.empty() ? "/" : result;
}

}  // namespace

BuildConfig BuildConfig::Parse(std::string_view text) {
  BuildConfig config;
  // With exceptions switched off, bad JSON comes back as a discarded value and leads to an empty
  // config. Absent fields stay nullopt, which Compare tells apart from an empty string.
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return config;
  config.appVer = StringKey(j, "appVer");
  config.resVer = StringKey(j, "resVer");
  return config;
}

// Calls done on each path, with an empty config when there is no host or the asset is not text.
// Without a host that happens before this method returns, so the caller's state must be ready by
// then.
void VersionCheck::LoadBuildConfig(LuaFramework::IResourceHost* host, std::function<void(BuildConfig)> done) {
  if (!host) host = Registered();
  if (!host) {
    LogSystem::WarnT("", "No resource manager to load {0} from", kBuildConfigPath);
    done({});
    return;
  }
  host->LoadAssetAsync(kBuildConfigPath, [done](std::shared_ptr<engine::Object> asset) {
    auto text = std::dynamic_pointer_cast<engine::TextAsset>(asset);
    done(text ? BuildConfig::Parse(text->text()) : BuildConfig{});
  });
}

void VersionCheck::GetAppVersion(LuaFramework::IResourceHost* host, LocalCallback callback) {
  LoadBuildConfig(host, [callback](BuildConfig config) { Compare(config, callback); });
}

// Reports whether the packaged scripts count as changed and sets appVersionState to match. It does
// not update the stored value, so the answer stays the same until SetPreAppVersion is called.
// Stored "1.0.3" against resVer "1.0.4" gives true and "UpdateNow"; equal values give false and
// "Common".
void VersionCheck::Compare(const BuildConfig& config, const LocalCallback& callback) {
  const std::string appVer = config.appVer.value_or("");
  const std::string resVer = config.resVer.value_or("");
  LogSystem::InfoT("", "{0}", "当前版本:" + resVer);
  const std::string stored = GetPreAppVersion();
  LogSystem::InfoT("", "{0}", "本地都版本为:" + stored);
  // Nothing stored counts as a first start and reports true, even if the config has no resVer.
  if (stored.empty()) {
    LogSystem::InfoT("", "{0}", "返回了TRUE");
    AppVersionState::appVersionState = "Initialzie";
    if (callback) callback(appVer, resVer, true);
    return;
  }
  // A missing "resVer" never equals a stored value.
  const bool changed = !config.resVer || stored != *config.resVer;
  AppVersionState::appVersionState = changed ? "UpdateNow" : "Common";
  LogSystem::InfoT("", "{0}", std::string("返回了:") + (changed ? "True" : "False"));
  if (callback) callback(appVer, resVer, changed);
}

std::string VersionCheck::GetPreAppVersion() { return engine::Preferences::GetString(kPreferenceKey, ""); }

// The value has to be a resVer, since Compare checks it against that field. Storing "" makes the
// next comparison a first start again.
void VersionCheck::SetPreAppVersion(const std::string& value) {
  engine::Preferences::SetString(kPreferenceKey, value);
}

std::string VersionCheck::GetVersionUrl() { return LuaFramework::RunSettings::Get("versionCheckUrl", ""); }

// Every platform other than iOS is reported as Android.
std::string VersionCheck::PlatformName() { return engine::Platform::IsIOS() ? "IPhonePlayer" : "Android"; }

std::string VersionCheck::QueryUrl(const std::string& base, const std::string& appVersion, const std::string& resVersion,
                                   const std::string& platform) {
  // A base that already has a query is continued with "&", so "check?x=1" becomes
  // "check?x=1&appVersion=...". The parameters go at the very end, so base must not carry a "#"
  // part.
  return base + (base.find('?') == std::string::npos ? "?" : "&") + "appVersion=" + PercentEncode(appVersion) +
         "&resVersion=" + PercentEncode(resVersion) + "&platform=" + PercentEncode(platform);
}

// Reads the direct form of the reply. All three strings must be present even when no update is
// needed; they may then be empty, but an update without an address is an error.
VersionCheck::Answer VersionCheck::ParseAnswer(std::string_view body) {
  nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) throw std::runtime_error("the body is not a JSON object");
  Answer a;
  auto need = j.find("needUpdates");
  if (need == j.end() || !need->is_boolean()) throw std::runtime_error("\"needUpdates\" is missing or not a bool");
  a.needUpdates = need->get<bool>();
  for (auto [key, field] : {std::pair{"parentVersion", &a.parentVersion}, std::pair{"currentVersion", &a.currentVersion},
                            std::pair{"urls", &a.urls}}) {
    auto v = StringKey(j, key);
    if (!v) throw std::runtime_error(std::string("\"") + key + "\" is missing or not a string");
    *field = *v;
  }
  if (a.needUpdates && a.urls.empty()) throw std::runtime_error("\"urls\" is empty although an update is needed");
  return a;
}

// Accepts two forms. A body without "parentVersions" goes to ParseAnswer; otherwise it is a
// version file that maps each build to its content, and the decision is made here from the entry
// for appVersion.
VersionCheck::Answer VersionCheck::ReadAnswer(std::string_view body, const std::string& appVersion,
                                             const std::string& resVersion, const std::string& checkUrl) {
  nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) throw std::runtime_error("the body is not a JSON object");
  auto builds = j.find("parentVersions");
  if (builds == j.end()) return ParseAnswer(body);
  if (!builds->is_object()) throw std::runtime_error("\"parentVersions\" is not an object");
  Answer a;
  a.fromVersionFile = true;
  a.parentVersion = appVersion;
  auto entry = builds->find(appVersion);
  if (entry == builds->end()) {
    a.listed = false;
    a.currentVersion = resVersion;
    return a;
  }
  const std::string where = "\"parentVersions\".\"" + appVersion + "\"";
  if (!entry->is_object()) throw std::runtime_error(where + " is not an object");
  auto current = StringKey(*entry, "currentVersion");
  auto urls = StringKey(*entry, "urls");
  if (!current) throw std::runtime_error(where + ".currentVersion is missing or not a string");
  // Required even when the versions turn out equal, so a broken entry is noticed by builds that
  // need nothing.
  if (!urls || urls->empty()) throw std::runtime_error(where + ".urls is missing, empty or not a string");
  a.currentVersion = *current;
  // Any difference counts, not just a higher number: with "1.2.0" installed and "1.1.0" in the
  // file an update is needed, which lets the file take content back.
  a.needUpdates = *current != resVersion;
  a.urls = ResolveUrl(checkUrl, *urls);
  return a;
}

// Turns an address from the version file into a full one, relative to the address the file was
// asked from. With a base path of "/cdn/version.json" and ref "../content/7", the last segment is
// replaced to give "/cdn/../content/7", which is reduced to "/content/7" on the same host.
std::string VersionCheck::ResolveUrl(const std::string& base, const std::string& ref) {
  auto isScheme = [](const std::string& s) {
    size_t colon = s.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    // Only scheme characters may stand before the colon, so "a/b:c" is still treated as relative.
    for (size_t i = 1; i < colon; ++i) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
  };
  if (isScheme(ref)) return ref;
  // The query goes first, since a slash inside it would otherwise be taken for the end of the
  // folder.
  std::string b = base.substr(0, base.find_first_of("?#"));
  const size_t authority = b.find("://");
  if (authority == std::string::npos) return ref;
  size_t pathStart = b.find('/', authority + 3);
  const std::string origin = b.substr(0, pathStart);
  std::string basePath = pathStart == std::string::npos ? "/" : b.substr(pathStart);
  std::string r = ref.substr(0, ref.find('#'));
  std::string query;
  // Split off so that dots and slashes in the query survive the path clean-up; it is put back at
  // the end.
  if (size_t q = r.find('?'); q != std::string::npos) {
    query = r.substr(q);
    r.erase(q);
  }
  // Such a reference brings its own host and takes only the scheme from base. It must be tested
  // before the single slash, which would match it too.
  if (r.rfind("//", 0) == 0) return b.substr(0, authority + 1) + ref;
  std::string path = r.rfind("/", 0) == 0 ? r : basePath.substr(0, basePath.rfind('/') + 1) + r;
  return origin + RemoveDotSegments(path) + query;
}

// Checks the configured address before loading the config, then sends the request from the load
// callback and starts RunCheck. The shared once object goes through all these stages, so whichever
// ends the check first is the one that answers.
void VersionCheck::CurrentVersionCheck(LuaFramework::IResourceHost* host, ServerCallback callback,
                                       engine::WebRequestDriver* driver) {
  auto once = std::make_shared<OnceCallback>();
  once->callback = std::move(callback);
  const std::string base = GetVersionUrl();
  if (base.empty()) {
    once->NoUpdate("no version-check address is set (setting \"versionCheckUrl\")");
    return;
  }
  engine::UrlVerdict verdict = engine::CheckContentUrl(base, MyHttp::PlainHttpSetting());
  if (!verdict.allowed) {
    LogSystem::ErrorT("", "Refused version-check address {0}: {1}", engine::RedactUrl(base), verdict.reason);
    once->NoUpdate("the version-check address is refused");
    return;
  }
  engine::WebRequestDriver* d = driver ? driver : &engine::WebRequestDriver::Default();
  LoadBuildConfig(host, [once, base, d](BuildConfig config) {
    // Looked up here and not before the load, because the callback may run later and needs the
    // engine that is current then.
    engine::Engine* e = engine::Engine::Current();
    if (!e) {
      once->NoUpdate("no engine runs");
      return;
    }
    const std::string resVer = config.resVer.value_or("");
    auto request = engine::WebRequest::Get(QueryUrl(base, config.appVer.value_or(""), resVer, PlatformName()));
    // The flow waits for this answer; a server that never answers must not hold the start.
    // One request per start: no connection is kept to the version-check server.
    request->SetRequestHeader("Connection", "close");
    double timeout = 15;
    try {
      // stod reads a leading number and ignores the rest, so "20s" gives 20; text without one
      // throws and leaves the 15 set above.
      timeout = std::stod(LuaFramework::RunSettings::Get("versionCheckTimeout", "15"));
    } catch (const std::exception&) {
      LogSystem::WarnT("", "{0}", "The setting versionCheckTimeout is not a number; using 15 seconds");
    }
    request->SetTimeout(timeout);
    // Every redirect hop meets the same address rule as the first address.
    request->SetRedirectCheck([rule = MyHttp::PlainHttpSetting()](const std::string& next) {
      engine::UrlVerdict hop = engine::CheckContentUrl(next, rule);
      // An empty string lets the redirect go on; any other text is the reason for refusing it.
      return hop.allowed ? std::string() : hop.reason;
    });
    try {
      request->Send(*d);
    } catch (const std::exception& ex) {
      once->NoUpdate(ex.what());
      return;
    }
    MyHttp::EnsurePolling(*d);
    // Passes base without the added query as the check address, so relative content addresses
    // resolve against the configured one even after a redirect.
    e->routines().Start(nullptr, RunCheck(once, request, d, config.appVer.value_or(""), resVer, base, timeout));
  });
}

}  // namespace BundleSolutionSDK
