#pragma once

#include <glib-object.h>

#include <cstddef>
#include <utility>

namespace vorn::desktop::glib {

// How a handle of type T takes and gives back a reference. Every GObject type
// uses the primary template; the other GLib types are specialised below, the
// WebKit ones in webkit_handles.hpp.
template <typename T>
struct HandleTraits {
  static T* ref(T* p) { return static_cast<T*>(g_object_ref(p)); }
  static void unref(T* p) { g_object_unref(p); }
};

template <>
struct HandleTraits<GError> {
  static GError* ref(GError* p) { return g_error_copy(p); }
  static void unref(GError* p) { g_error_free(p); }
};

template <>
struct HandleTraits<GBytes> {
  static GBytes* ref(GBytes* p) { return g_bytes_ref(p); }
  static void unref(GBytes* p) { g_bytes_unref(p); }
};

template <>
struct HandleTraits<GMainContext> {
  static GMainContext* ref(GMainContext* p) { return g_main_context_ref(p); }
  static void unref(GMainContext* p) { g_main_context_unref(p); }
};

template <>
struct HandleTraits<GMainLoop> {
  static GMainLoop* ref(GMainLoop* p) { return g_main_loop_ref(p); }
  static void unref(GMainLoop* p) { g_main_loop_unref(p); }
};

template <>
struct HandleTraits<GVariant> {
  static GVariant* ref(GVariant* p) { return g_variant_ref(p); }
  static void unref(GVariant* p) { g_variant_unref(p); }
};

template <>
struct HandleTraits<GUri> {
  static GUri* ref(GUri* p) { return g_uri_ref(p); }
  static void unref(GUri* p) { g_uri_unref(p); }
};

template <>
struct HandleTraits<GHashTable> {
  static GHashTable* ref(GHashTable* p) { return g_hash_table_ref(p); }
  static void unref(GHashTable* p) { g_hash_table_unref(p); }
};

// Text that GLib hands over with g_free as its release; copying duplicates it.
template <>
struct HandleTraits<char> {
  static char* ref(char* p) { return g_strdup(p); }
  static void unref(char* p) { g_free(p); }
};

// Owns one reference to a GLib or GObject value and gives it back when it
// goes. Copying takes a reference of its own (a GError is copied). Made only
// through adopt(), retain() or sink(), which say what the call site was given.
template <typename T>
class Handle {
 public:
  Handle() = default;
  Handle(std::nullptr_t) {}
  Handle(const Handle& other) : p_(other.p_ ? HandleTraits<T>::ref(other.p_) : nullptr) {}
  Handle(Handle&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Handle& operator=(Handle other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Handle() { reset(); }

  // Takes over a reference the caller owns (a "transfer full" result).
  static Handle adopt(T* p) { return Handle(p); }
  // Takes a reference of its own to a value someone else owns ("transfer none").
  static Handle retain(T* p) { return Handle(p ? HandleTraits<T>::ref(p) : nullptr); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

  // Gives up ownership without releasing; for APIs that take "transfer full".
  [[nodiscard]] T* release() { return std::exchange(p_, nullptr); }

  void reset() {
    if (T* p = std::exchange(p_, nullptr)) HandleTraits<T>::unref(p);
  }

  // For C out-parameters such as `GError**`: releases the current value first.
  T** out() {
    reset();
    return &p_;
  }

  friend bool operator==(const Handle& a, const Handle& b) { return a.p_ == b.p_; }

 private:
  explicit Handle(T* p) : p_(p) {}
  T* p_ = nullptr;
};

template <typename T>
Handle<T> adopt(T* p) {
  return Handle<T>::adopt(p);
}

template <typename T>
Handle<T> retain(T* p) {
  return Handle<T>::retain(p);
}

// For a new GObject that may carry a floating reference (GtkWidget,
// GInitiallyUnowned): turns it into a reference we own.
template <typename T>
Handle<T> sink(T* p) {
  return Handle<T>::adopt(static_cast<T*>(g_object_ref_sink(p)));
}

}  // namespace vorn::desktop::glib
