/* Built inside a project that includes tarvo. Linked to the plug-in through tarvo::tarvo, it
   calls the entry with a table of no known ABI version, which makes TARVO return at once; with
   the headers alone (tarvo::headers, as a host that loads the plug-in with dlopen) it calls
   nothing. Either way it prints the version of the headers it was built with. */
#include <stdio.h>
#include <tarvo/tarvo.h>
#include <tarvo/tarvo_host.h>

#ifndef CONSUMER_HEADERS_ONLY
static const tarvo_host no_services;

TARVO_HOST_EXPORT const tarvo_host* tarvo_host_services(void) {
  return &no_services;
}
#endif

int main(void) {
#ifndef CONSUMER_HEADERS_ONLY
  TARVO();
#endif
  printf("tarvo %s\n", TARVO_VERSION_STRING);
  return 0;
}
