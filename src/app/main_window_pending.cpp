// Commands of the main window whose work comes with their own dialogs and jobs. Their menu items
// and buttons are in place; until each lands, choosing it does nothing.
#include "app/main_window.h"

namespace melvaro {

void TForm1::Button3Click() {}                  // View XMCD: comes with the XMCD and CUE export.
void TForm1::Button4Click() {}                  // Save As ...: comes with the XMCD and CUE export.
void TForm1::SaveAllSelected1Click() {}         // Save Discs As ...: comes with the batch jobs.
void TForm1::GetTimeofSelected1Click() {}       // Get Discs Length: comes with the batch jobs.
void TForm1::GetTime() {}                       // Job 1: comes with the batch jobs.
void TForm1::SAveAllThread() {}                 // Job 2: comes with the batch jobs.

}  // namespace melvaro
