// The plug-in's field descriptors, made from the C header's field lists (tarvo_records.h), so
// that each field's offset, width and meaning are written once, there, for host and plug-in
// alike. A record's header (msp.h, cmp.h, ...) expands its list into its namespace:
//
//   namespace tarvo::host::msp {
//   TARVO_MSP_FIELDS(TARVO_HOST_FIELD)   // msp::Empleado, a TextField; msp::Monto, a RealField
//   }
//
// A TEXT field becomes a TextField of its width, a REAL a RealField, a LONG a LongField, a
// DATE a DateField. A REAL, LONG or DATE whose width in the list is not its encoding's (8, 4
// and 4 bytes) stops the build: the plug-in would read the host's buffer at the wrong width.
#pragma once

#include <cstddef>

#include "host/record_view.h"
#include "host/tarvo_host.h"

namespace tarvo::host {

template <int Kind, std::size_t Offset, std::size_t Width>
constexpr auto field_of() {
  if constexpr (Kind == TARVO_KIND_TEXT) {
    static_assert(Width >= 2, "a TEXT field holds at least one byte of text and its NUL");
    return TextField{Offset, Width};
  } else if constexpr (Kind == TARVO_KIND_REAL) {
    static_assert(Width == RealField::size, "a REAL field is 8 bytes");
    return RealField{Offset};
  } else if constexpr (Kind == TARVO_KIND_LONG) {
    static_assert(Width == LongField::size, "a LONG field is 4 bytes");
    return LongField{Offset};
  } else {
    static_assert(Kind == TARVO_KIND_DATE, "a field kind of the C header");
    static_assert(Width == DateField::size, "a DATE field is 4 bytes");
    return DateField{Offset};
  }
}

}  // namespace tarvo::host

#define TARVO_HOST_FIELD(rec, name, kind, off, width) \
  inline constexpr auto name = ::tarvo::host::field_of<TARVO_KIND_##kind, off, width>();
