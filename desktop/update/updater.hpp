#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "desktop/update/minisign.hpp"
#include "desktop/update/update_feed.hpp"

namespace vorn::desktop::update {

// Everything an updater is built from.
struct UpdaterSettings {
  // The feed addresses of the stable and the beta channel, with {{target}},
  // {{arch}} and {{current_version}}.
  std::string endpoint;
  std::string beta_endpoint;
  // The channel whose feed is read: "beta", or anything else for stable.
  // Either way nothing older than the running version is installed.
  std::string channel = "stable";
  // Base64 of a minisign public-key file; empty: no updates in this build.
  std::string public_key;
  // The folder holding vorn-desktop, vorn-daemon and vorn-desktop-web.so
  // that an install replaces.
  std::filesystem::path install_folder;
  // Ends this process and runs the given program in its place.
  std::function<void(const std::filesystem::path& program)> restart;
  // Trust anchors in place of the system store; only tests set it.
  std::optional<std::filesystem::path> ca_file;
  // Packages are refused above this size; tests lower it.
  std::uint64_t max_package_bytes = 256ull * 1024 * 1024;
};

// The settings this build carries: its feeds and key, the running program's
// folder, and `restart`, after which the calling thread waits for the end of
// the process, so a restart never returns.
UpdaterSettings built_in_updater_settings(std::function<void(const std::filesystem::path&)> restart);

using ChunkCallback = std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;

// Checks the feed, downloads, verifies and installs a signed package, and
// restarts into it. Holds no state between calls; any thread.
class Updater {
 public:
  // Fails when the feed address is not https or the key is missing or bad.
  static std::expected<Updater, std::string> obtain(UpdaterSettings settings);

  // None when the feed offers nothing newer than the running version.
  std::expected<std::optional<UpdateOffer>, std::string> check() const;

  // Downloads the offered package (calling `on_chunk` for each piece and
  // `on_downloaded` once after the last), verifies its signature and that
  // the signed trusted comment names the offered release, newer than this
  // one, and only then unpacks it and swaps it into the install folder. A download that
  // fails calls neither callback after the failure.
  std::expected<void, std::string> download_and_install(const UpdateOffer& offer, const ChunkCallback& on_chunk,
                                                        const std::function<void()>& on_downloaded) const;

  // Runs the install folder's vorn-desktop in place of this process (never
  // /proc/self/exe, which still names the replaced program).
  void restart() const;

 private:
  Updater(UpdaterSettings settings, MinisignKey key, std::string feed_address);

  UpdaterSettings settings_;
  MinisignKey key_;
  std::string feed_address_;
};

}  // namespace vorn::desktop::update
