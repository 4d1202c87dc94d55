/*
 * tarvo.h: the plug-in's one entry, for hosts that load libtarvo.so.
 *
 * TARVO takes no arguments and returns nothing. It is exported under the symbol version F
 * (TARVO@@F): find it with dlvsym(handle, "TARVO", "F") or dlsym(handle, "TARVO") after
 * dlopen(TARVO_SONAME, ...), or link with -ltarvo and call it. The plug-in is bound at load
 * (RTLD_LAZY binds it as RTLD_NOW does), so a process that does not provide
 * tarvo_host_services() (tarvo_host.h, TARVO_HOST_EXPORT) cannot load it. TARVO may run on
 * several threads at once when each thread's table reaches record buffers and a schedule file
 * of its own ("Threads" in tarvo_host.h).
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
