// The enhanced test game with jm's link slots (cabinet number, link log) and its online
// transport; tag "JM", so the JM_ switches apply.
#pragma once
#include "boards/enhanced/eb_main.h"

const EbGameDescriptor* tj_descriptor();
void tj_link_attach(int cabinet);
int tj_main(int argc, char** argv);
