// The start menu's seven items and what each one starts; KUBAHOME's main
// block.
#include "kubahome/start_menu.h"

#include "kubahome/menu.h"
#include "platform/host/cp437.h"
#include "platform/host/text.h"

namespace kx::kubahome {

namespace {

void FillMenu(Menu& menu) {
  menu.MenuItems[0] = Cp437(" KUBARIX mit Standard-Einstellungen starten ");
  menu.MenuItems[1] = Cp437(" KUBARIX nach eigenen Wünschen konfigurieren ");
  menu.MenuItems[2] = Cp437(" WALLHALLA ins ASCII-Format konvertieren ");
  menu.MenuItems[3] = Cp437(" KUBARIX-Paket auf Festplatte installieren ");
  menu.MenuItems[4] = Cp437(" Dokumentation zu KUBARIX lesen ");
  menu.MenuItems[5] = Cp437(" KUBARIX-Dokumentation ausdrucken ");
  menu.MenuItems[6] = Cp437(" START-Menü beenden ");
  menu.MenuItemCount = 7;
  menu.MenuFrameStyle = 1;
  menu.MenuTitle = Cp437(" START-Menü des KUBARIX - Programm-Paketes ");
}

}  // namespace

void RunStartMenu(Console& console, Dos& dos) {
  Menu menu(console);
  Text<255> programName;
  Text<255> commandTail;
  Text<255> printCommand;
  bool finished = false;

  while (!finished) {
    FillMenu(menu);
    menu.RunMenu();
    commandTail = "";
    switch (menu.MenuChoice) {
      case 1:
        programName = "KUBARIX.EXE";
        break;
      case 2:
        programName = "INSTALL.EXE";
        break;
      case 3:
        programName = "HEROSHOW.EXE";
        break;
      case 4:
        programName = "KUBADISK.EXE";
        break;
      case 5:
        programName = "LESEN.COM";
        commandTail = "KUBARIX.DOK";
        break;
      case 6: {
        // The interpreter prints over the menu, at the cursor: no clearing.
        printCommand = "COPY KUBARIX.DOK PRN:";
        const Text<255> interpreter = dos.GetEnvVar("COMSPEC");
        Text<255> tail = "/C ";
        tail += printCommand;
        dos.RunProgram(interpreter, tail);
        break;
      }
      default:
        finished = true;
        break;
    }
    if (menu.MenuChoice < 6) {
      console.ClearScreen();
      dos.RunProgram(programName, commandTail);
    }
  }
}

void KubahomeMain(Console& console, Dos& dos) {
  // Ctrl-C and Ctrl-Break reach the menu as key code 3, which it ignores.
  console.SetBreakCheck(false);
  console.ShowCursor(false);
  RunStartMenu(console, dos);
  console.ClearScreen();
}

}  // namespace kx::kubahome
