// The worker's side of the engine's imports (engine.cpp): each calls the
// function of the same name that worker.js sets on the module as `Module.web`.
mergeInto(LibraryManager.library, {
  web_read_block: function (offset, buf, len) {
    return Module['web'].readBlock(offset, buf, len);
  },
  web_member_batch: function (records, count, names, namesLen) {
    Module['web'].memberBatch(records, count, names, namesLen);
  },
  web_data: function (data, len) {
    return Module['web'].data(data, len);
  },
  web_progress: function (done, total) {
    Module['web'].progress(done, total);
  },
  web_oddity: function (json, len) {
    Module['web'].oddity(json, len);
  },
  web_pack_notice: function (json, len) {
    Module['web'].packNotice(json, len);
  },
});
