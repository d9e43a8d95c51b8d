/*
 * Closes the service binding before its handle is zeroed, and refreshes the level gate last, from
 * the restored state.
 */
#include "trace/nmtrc_testing.h"

#include "trace/nmtrcstate.h"

void NMtrcResetForTesting() {
  g_nmtrcService.CloseService();
  g_nmtrcService.SetMode(0);
  static const unsigned char kZero[VTTRC_HANDLE_SIZE] = {};
  g_nmtrcService.AttachHandle(kZero);
  g_nmtrcState = {0, 0, kNMtrcDefaultLevel, kNMtrcDefaultSize, 0};
  g_nmtrcTraceDir.Get().Empty();
  NMtrcRefreshLevelGate();
}
