#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace vorn::desktop::glib {

namespace detail {

template <typename Fn, typename Signature>
struct Trampoline;

template <typename Fn, typename R, typename... Args>
struct Trampoline<Fn, R(Args...)> {
  static R call(Args... args, gpointer data) { return (*static_cast<Fn*>(data))(args...); }
  static void destroy(gpointer data, GClosure*) { std::unique_ptr<Fn>(static_cast<Fn*>(data)); }
};

// A weak reference to the instance, so a connection that outlives it can tell.
struct WeakInstance {
  explicit WeakInstance(gpointer instance) { g_weak_ref_init(&ref, instance); }
  WeakInstance(const WeakInstance&) = delete;
  WeakInstance& operator=(const WeakInstance&) = delete;
  ~WeakInstance() { g_weak_ref_clear(&ref); }
  GWeakRef ref;
};

}  // namespace detail

// One connected signal handler. Disconnecting it (or dropping the connection)
// frees the C++ closure; so does the instance's own finalisation, which makes
// the later disconnect a no-op. Either way the handler never outlives its owner.
class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, gulong id)
      : weak_(std::make_unique<detail::WeakInstance>(instance)), id_(id) {}
  SignalConnection(SignalConnection&& other) noexcept = default;
  SignalConnection& operator=(SignalConnection&& other) noexcept {
    if (this != &other) {
      disconnect();
      weak_ = std::move(other.weak_);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  ~SignalConnection() { disconnect(); }

  void disconnect() {
    if (!weak_ || id_ == 0) return;
    if (gpointer instance = g_weak_ref_get(&weak_->ref)) {
      if (g_signal_handler_is_connected(instance, id_)) g_signal_handler_disconnect(instance, id_);
      g_object_unref(instance);
    }
    id_ = 0;
    weak_.reset();
  }

  bool connected() const { return id_ != 0; }

 private:
  std::unique_ptr<detail::WeakInstance> weak_;
  gulong id_ = 0;
};

// Connects `fn` to `signal` of `instance`. `Signature` is the C handler's
// signature without the trailing user-data pointer, for example
// `gboolean(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType)`.
template <typename Signature, typename Fn>
[[nodiscard]] SignalConnection connect(gpointer instance, const char* signal, Fn fn) {
  using T = detail::Trampoline<Fn, Signature>;
  auto closure = std::make_unique<Fn>(std::move(fn));
  const gulong id = g_signal_connect_data(instance, signal, G_CALLBACK(&T::call), closure.release(), &T::destroy,
                                          GConnectFlags{});
  return SignalConnection(instance, id);
}

}  // namespace vorn::desktop::glib
