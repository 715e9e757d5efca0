// The Node runner's standard streams are terminals only when Node's are, as they are
// natively (emscripten makes all three terminals), so that isatty() answers the same.
Module["preRun"] = [].concat(Module["preRun"] || [], function () {
  var createStandardStreams = FS.createStandardStreams;
  FS.createStandardStreams = function () {
    createStandardStreams.apply(FS, arguments);
    [process.stdin, process.stdout, process.stderr].forEach(function (stream, fd) {
      if (!stream.isTTY && FS.streams[fd]) FS.streams[fd].tty = false;
    });
  };
});
