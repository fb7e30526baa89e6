// Commands of the main window whose work comes with their own dialogs and jobs. Their menu items
// and buttons are in place; until each lands, choosing it does nothing.
#include "app/main_window.h"

namespace melvaro {

void TForm1::LoadSpecificRecord1Click() {}      // Search by Disc ID: comes with its dialog.
void TForm1::SetProxy1Click() {}                // Options: comes with the Options dialog.
void TForm1::CreateLocalFreedbIndex1Click() {}  // Comes with the index builder's dialog.
void TForm1::help1Click() {}                    // Help: comes with the web links.
void TForm1::Homepage1Click() {}                // Home and Donate: come with the web links.
void TForm1::CheckUpdate1Click() {}             // Check Update: comes with the update check.
void TForm1::ReportBugs1Click() {}              // Report Bugs: comes with the web links.
void TForm1::ReportNewIdeas1Click() {}          // New Ideas: comes with the web links.
void TForm1::About1Click() {}                   // About (F1): comes with the About box.

}  // namespace melvaro
