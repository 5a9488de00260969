#pragma once

// Registers JiaZuTree, HeadNode and UIScrollViewNode with their scene fields, and links their
// Lua bindings. Idempotent.
void RegisterFamilyTreeComponents();
