#pragma once

// The declarative UI framework: templates, components with hooks, signals and tasks, the virtual
// tree with its diff into mutations, and event dispatch with typed event data.

#include "zembra/attribute.h"
#include "zembra/events/converter.h"
#include "zembra/events/event.h"
#include "zembra/events/event_data.h"
#include "zembra/events/form.h"
#include "zembra/events/listeners.h"
#include "zembra/events/mounted.h"
#include "zembra/html.h"
#include "zembra/ids.h"
#include "zembra/mutation_recorder.h"
#include "zembra/mutation_sink.h"
#include "zembra/scope.h"
#include "zembra/signal.h"
#include "zembra/template.h"
#include "zembra/virtual_tree.h"
#include "zembra/vnode.h"
