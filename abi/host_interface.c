/*
 * The host interface as a binary: the plug-in reaches the host only through types of
 * tarvo_host.h (the service table, the trace) and the undefined tarvo_host_services(), none
 * of which libtarvo.so exports. This library exports one function taking each of them, so that
 * abidw records their layout and abidiff sees a change to any of them.
 */
#include "host/tarvo_host.h"

__attribute__((visibility("default"))) const tarvo_host* tarvo_host_interface(
    const tarvo_host* services, const tarvo_trace* trace) {
  (void)trace;
  return services;
}
