// The server link as the main window assembles it (XML buffers, response interpreter, offline
// simulator, command client) around a TTestLinkHost, for the tests and benchmarks that talk to a
// real zorvek-server.
#pragma once

#include "TestLinkHost.h"

#include "server/AnaliseXML.h"
#include "server/CommandClient.h"
#include "server/mSymulatorSerwera.h"
#include "util/QamSettings.h"
#include "xml/QamXMLBuffer.h"

struct TTestServerLink {
    explicit TTestServerLink(TQamSettings &settings) : Client(Host, Interpreter, Simulator, settings) {}

    TTestLinkHost Host;
    TXMLBuffers Buffers{&Host.Recorder};
    TResponseInterpreter Interpreter{Host, Buffers};
    TSymulatorSerwera Simulator{Host, Interpreter};
    TCommandClient Client;
};
