#pragma once

#include <glib-object.h>

namespace vorn::desktop::glib {

// Registers, once per process, a subclass of `parent` named `name` that
// changes only class methods, in `class_init` (which is given the new
// class); its instances are the parent's. Returns the type.
inline GType method_subclass(GType parent, const char* name, GClassInitFunc class_init) {
  GTypeQuery query{};
  g_type_query(parent, &query);
  return g_type_register_static_simple(parent, name, query.class_size, class_init, query.instance_size, nullptr,
                                       GTypeFlags{});
}

}  // namespace vorn::desktop::glib
