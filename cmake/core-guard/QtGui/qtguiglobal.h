// Found before Qt's own header of this name when engine code is compiled:
// every Qt Gui header includes it, whatever spelling brought it in.
#error "engine code (pelto_core, pelto-find) must not include a Qt Gui header"
