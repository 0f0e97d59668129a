#pragma once

// Tab order: which object of the front form the Tab key moves the current
// field to. Objects are visited depth first through containers and the
// forms of subforms, in the order the definition made them.

class FormHost;
class tTULBobj;

// The object after the instance's current field (before it when
// backwards) in the front form's order that can become current; null when
// none is left.
tTULBobj* nextObjectToVisit(FormHost& inst, bool backwards);
// Tab past the end in fat-client mode: the front form's last object
// (backwards) or its field 1, else the field it names as its first.
tTULBobj* wrapAroundObject(FormHost& inst, bool backwards);
