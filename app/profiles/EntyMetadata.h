// The metadata marker of a profile: its presence shows the metadata page of
// the parameter panels. It carries no values.
#pragma once

class TMetadata {};
