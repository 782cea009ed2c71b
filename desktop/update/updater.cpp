/*
 * Drives an update from feed address to swapped install folder. obtain picks the channel's feed,
 * decodes the key and fills the address once; check turns the feed's answer into an offer;
 * download_and_install fetches that offer's package and hands its files to install_files only
 * after signature, signed comment and contents have passed. restart is a separate call, meant for
 * after a successful install. These calls share only what obtain settled.
 */
#include "desktop/update/updater.hpp"

#include <fmt/format.h>

#include <thread>

#include "core/base64.hpp"
#include "core/http_reason.hpp"
#include "core/platform/executable_path.hpp"
#include "desktop/config/app_config.hpp"
#include "desktop/config/update_settings.hpp"
#include "desktop/update/https_get.hpp"
#include "desktop/update/install_folder.hpp"
#include "desktop/update/signed_release.hpp"
#include "desktop/update/update_package.hpp"

namespace vorn::desktop::update {
namespace {

constexpr std::uint64_t kMaxFeedBytes = 1024 * 1024;
constexpr std::chrono::seconds kFeedLimit{60};

bool is_https(std::string_view url) { return url.starts_with("https://"); }

// Unwraps two layers: base64 gives the text of a key file, and parse_minisign_public_key gives the
// key. An empty string gets its own message, apart from a key that is present but bad.
std::expected<MinisignKey, std::string> read_key(std::string_view base64_file) {
  if (base64_file.empty()) return std::unexpected(std::string("no update signature key in this build"));
  auto file = core::base64_decode(base64_file);
  if (!file) return std::unexpected("bad update signature key: " + file.error());
  auto key = parse_minisign_public_key(*file);
  if (!key) return std::unexpected("bad update signature key: " + key.error());
  return key;
}

}  // namespace

UpdaterSettings built_in_updater_settings(std::function<void(const std::filesystem::path&)> restart) {
  UpdaterSettings settings;
  settings.endpoint = config::kUpdateEndpoint;
  settings.beta_endpoint = config::kUpdateBetaEndpoint;
  settings.public_key = config::kUpdatePublicKey;
  // When the program's path cannot be found, the folder stays empty without an error here;
  // download_and_install passes it to check_install_folder before any download.
  if (auto program = core::platform::current_executable()) settings.install_folder = program->parent_path();
  settings.restart = [restart = std::move(restart)](const std::filesystem::path& program) {
    restart(program);
    // The process is being replaced; the caller's page stays unanswered.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  };
  return settings;
}

std::expected<Updater, std::string> Updater::obtain(UpdaterSettings settings) {
  // A reference into `settings`, so the address must be filled before the settings are moved away
  // below.
  const std::string& endpoint = settings.channel == "beta" ? settings.beta_endpoint : settings.endpoint;
  if (!is_https(endpoint)) return std::unexpected(std::string("the update feed address is not https"));
  auto key = read_key(settings.public_key);
  if (!key) return std::unexpected(key.error());
  std::string address =
      config::fill_update_endpoint(endpoint, config::kUpdateTarget, config::kUpdateArch, config::kVersionText);
  return Updater(std::move(settings), *key, std::move(address));
}

Updater::Updater(UpdaterSettings settings, MinisignKey key, std::string feed_address)
    : settings_(std::move(settings)), key_(key), feed_address_(std::move(feed_address)) {}

std::expected<std::optional<UpdateOffer>, std::string> Updater::check() const {
  HttpsGet request{
      .url = feed_address_,
      .ca_file = settings_.ca_file,
      .headers = {"Accept: application/json"},
      .max_bytes = kMaxFeedBytes,
      .total_limit = kFeedLimit,
  };
  auto answer = https_get(request);
  if (!answer) return std::unexpected(fmt::format("update feed request failed: {}", answer.error()));
  // The status is not checked here: read_feed_answer gives 204, 200 and the rest their meaning.
  return read_feed_answer(answer->status, answer->body, config::kVersionText);
}

std::expected<void, std::string> Updater::download_and_install(const UpdateOffer& offer, const ChunkCallback& on_chunk,
                                                               const std::function<void()>& on_downloaded) const {
  // Nothing is downloaded for a folder the install would refuse anyway.
  if (auto usable = check_install_folder(settings_.install_folder); !usable) return usable;
  // Unlike the feed request, this one sets no total limit; a stalled transfer is cut instead.
  HttpsGet request{
      .url = offer.url,
      .ca_file = settings_.ca_file,
      .headers = {"Accept: application/octet-stream"},
      .max_bytes = settings_.max_package_bytes,
      .cut_when_stalled = true,
      .on_chunk = on_chunk,
  };
  auto answer = https_get(request);
  if (!answer) return std::unexpected(fmt::format("Download request failed: {}", answer.error()));
  if (answer->status < 200 || answer->status > 299) {
    return std::unexpected(fmt::format("Download request failed with status: {} {}", answer->status,
                                       core::http_reason_phrase(answer->status)));
  }
  // Comes before verification, so a caller may see the download finish and still get an error.
  if (on_downloaded) on_downloaded();

  auto trusted_comment = verify_minisign(key_, answer->body, offer.signature);
  if (!trusted_comment) return std::unexpected(trusted_comment.error());
  // Target and architecture come from this build, not from the offer, so a package signed for
  // another system fails the comparison.
  const SignedRelease offered{offer.version, config::kUpdateTarget, config::kUpdateArch};
  if (auto same = check_signed_release(*trusted_comment, offered, config::kVersionText); !same) return same;
  // The archive is opened only now, so no zip parsing is done on bytes whose signature did not
  // pass.
  auto files = unpack_update_package(answer->body);
  if (!files) return std::unexpected(files.error());
  return install_files(settings_.install_folder, *files);
}

// Calling an empty `restart` would throw, so the settings given to obtain must carry one.
void Updater::restart() const { settings_.restart(settings_.install_folder / kDesktopProgram); }

}  // namespace vorn::desktop::update
