/*
 * tarvo.h: the plug-in's one entry, for hosts that load libtarvo.so.
 *
 * TARVO takes no arguments and returns nothing. It is exported under the symbol version F
 * (TARVO@@F): find it with dlvsym(handle, "TARVO", "F") or dlsym(handle, "TARVO") after
 * dlopen(TARVO_SONAME, ...), or link with -ltarvo and call it. The host
 * must provide tarvo_host_services() (tarvo_host.h) and must not call TARVO from two threads
 * at once for the same thread instances.
 */
#ifndef TARVO_H_
#define TARVO_H_

#include "tarvo_version.h" /* TARVO_VERSION_*, TARVO_SONAME */

#ifdef __cplusplus
extern "C" {
#endif

/* The entry itself, for a host that links the plug-in (-ltarvo) instead of loading it. */
void TARVO(void);

typedef void (*tarvo_entry)(void);

#define TARVO_ENTRY_NAME "TARVO"
#define TARVO_ENTRY_VERSION "F"

#ifdef __cplusplus
}
#endif

#endif /* TARVO_H_ */
