#include "desktop/commands/update_commands.hpp"

#include "core/log.hpp"
#include "desktop/commands/command_events.hpp"
#include "desktop/config/log_targets.hpp"
#include "desktop/update/install_slot.hpp"
#include "desktop/update/updater.hpp"
#include "manifest/settings.hpp"

namespace vorn::desktop::commands {
namespace {

struct UpdateAvailable {
  std::string version;
  std::optional<std::string> notes;
  std::string current;
};

void write_record(ipc::RecordWriter& out, const UpdateAvailable& update) {
  out.json().begin_object();
  ipc::write_member(out, "version", update.version);
  ipc::write_member(out, "notes", update.notes);
  ipc::write_member(out, "current", update.current);
  out.json().end_object();
}

// The channel the daemon keeps; while it is away, stable, whose feed offers
// nothing older than the running version that could be installed.
std::string chosen_channel(const Services& services) {
  auto stored = services.state.ipc.settings();
  return stored ? stored->update_channel : std::string(manifest::kUpdateChannels[0]);
}

// A build without a release key never installs anything itself: it is
// updated the way it was installed. Told in the user's words, as the
// settings view shows it.
constexpr const char* kNotSelfUpdating =
    "This copy of Vorn does not update itself. It is updated the way it was installed: through your package "
    "manager, or by installing a newer release.";

std::expected<update::Updater, ipc::IpcError> obtain_updater(const Services& services) {
  update::UpdaterSettings settings = services.updater_settings(services.app);
  if (settings.public_key.empty()) return std::unexpected(ipc::IpcError::internal(kNotSelfUpdating));
  settings.channel = chosen_channel(services);
  auto updater = update::Updater::obtain(std::move(settings));
  if (!updater) {
    return std::unexpected(ipc::IpcError::internal("This copy of Vorn cannot check for updates (" + updater.error() +
                                                   "). Update it the way it was installed."));
  }
  return std::move(*updater);
}

// The offer is taken: its notifications leave the screen (the event) and
// are marked read here, before the restart ends this run and whatever it
// still had under way.
void update_notifications_done(const Services& services) {
  services.app.emit(kUpdateInstalled, nullptr);
  auto unread = services.state.ipc.list_notifications(true);
  if (!unread) return;
  for (const ipc::NotificationEntry& entry : *unread) {
    if (entry.kind == ipc::NotificationKind::UpdateAvailable) (void)services.state.ipc.ack_notification(entry.id);
  }
}

}  // namespace

Answer check_for_update(const Services& services) {
  auto updater = obtain_updater(services);
  if (!updater) return std::unexpected(updater.error());
  auto offer = updater->check();
  if (!offer) {
    log::warn(config::kCommandsLogTarget, "update check failed (treated as no update)", {{"error", offer.error()}});
    return answer_null();
  }
  if (!*offer) {
    log::info(config::kCommandsLogTarget, "update check: already up to date");
    return answer_null();
  }
  const update::UpdateOffer& found = **offer;
  // Kept by the daemon once per version, so it is listed and shown once.
  if (auto kept = services.state.ipc.update_found(found.version); !kept) {
    log::warn(config::kCommandsLogTarget, "update notification not kept", {{"error", kept.error().message}});
  }
  return answer(UpdateAvailable{found.version, found.notes, found.current});
}

Answer updates_itself(const Services& services) {
  return answer(!services.updater_settings(services.app).public_key.empty());
}

Answer install_update(const Services& services) {
  auto updater = obtain_updater(services);
  if (!updater) return std::unexpected(updater.error());
  auto offer = updater->check();
  if (!offer) return fail_internal("could not re-check for update: " + offer.error());
  if (!*offer) return answer_null();

  auto slot = update::InstallSlot::take();
  if (!slot) return fail_internal("update install failed: an update is already being installed");
  auto installed = updater->download_and_install(
      **offer, [](std::size_t, std::optional<std::uint64_t>) {},
      [] { log::info(config::kCommandsLogTarget, "update download complete; installing"); });
  if (!installed) return fail_internal("update install failed: " + installed.error());
  log::info(config::kCommandsLogTarget, "update installed; relaunching");
  update_notifications_done(services);
  updater->restart();
  // Only a test's restart comes back; the page then hears nothing either.
  return answer_null();
}

}  // namespace vorn::desktop::commands
