<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>TAllParamsFrm</name>
    <message>
        <source>详细转换参数设置</source>
        <translation>Detailed conversion settings</translation>
    </message>
    <message>
        <source> 一般设置</source>
        <translation> General</translation>
    </message>
    <message>
        <source> 视频设置</source>
        <translation> Video</translation>
    </message>
    <message>
        <source> 音频设置</source>
        <translation> Audio</translation>
    </message>
    <message>
        <source> 标签数据设置</source>
        <translation> Tags</translation>
    </message>
    <message>
        <source>开始时间不能大于或等于结束时间</source>
        <translation>The start time must be before the end time</translation>
    </message>
</context>
<context>
    <name>TBatchWatch</name>
    <message>
        <source>剩余时间: %1</source>
        <translation>Time left: %1</translation>
    </message>
</context>
<context>
    <name>TCtrlPanelFrm</name>
    <message>
        <source>选择转换方案:</source>
        <translation>Profile:</translation>
    </message>
    <message>
        <source>选择转换方案</source>
        <translation>Choose a profile</translation>
    </message>
    <message>
        <source>输出文件目录:</source>
        <translation>Output folder:</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>打开输出文件目录</source>
        <translation>Open the output folder</translation>
    </message>
    <message>
        <source>系统操作日志</source>
        <translation>Log</translation>
    </message>
    <message>
        <source>点击查看日志详情</source>
        <translation>Click to see the log</translation>
    </message>
    <message>
        <source>路径不存在或发生错误!</source>
        <translation>The folder does not exist or cannot be used!</translation>
    </message>
    <message>
        <source>请为媒体文件选择转换方案</source>
        <translation>Please choose a profile for the media files</translation>
    </message>
</context>
<context>
    <name>TDesktopNotify</name>
    <message>
        <source>完成 %1 个，失败 %2 个，终止 %3 个</source>
        <translation>%1 finished, %2 failed, %3 stopped</translation>
    </message>
    <message>
        <source>转换结束</source>
        <translation>Conversion ended</translation>
    </message>
</context>
<context>
    <name>TDesktopShell</name>
    <message>
        <source>***文件不存在: %1</source>
        <translation>***No such file: %1</translation>
    </message>
    <message>
        <source>***设置文件无法读取，已另存为 %1，使用默认设置</source>
        <translation>***The settings file cannot be read: it is kept as %1 and the defaults are used</translation>
    </message>
</context>
<context>
    <name>TEffectForm</name>
    <message>
        <source>编辑影片效果</source>
        <translation>Edit the video's effects</translation>
    </message>
    <message>
        <source>视频预览区</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>视频编辑区</source>
        <translation>Editing area</translation>
    </message>
    <message>
        <source>开始播放</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>实际影片效果根据不同分辨率而定</source>
        <translation>The effect in the output depends on its picture size</translation>
    </message>
    <message>
        <source>示例水印文字</source>
        <translation>Sample watermark text</translation>
    </message>
    <message>
        <source>设置起始时间点</source>
        <translation>Set the start time</translation>
    </message>
    <message>
        <source>设置结束时间点</source>
        <translation>Set the end time</translation>
    </message>
    <message>
        <source>清除所有特效</source>
        <translation>Clear all effects</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>开始时间点：</source>
        <translation>Start time:</translation>
    </message>
    <message>
        <source>结束时间点：</source>
        <translation>End time:</translation>
    </message>
    <message>
        <source>提示: 您可以在影片的播放进度中点击 [设置开时间点] 和 [结束时间点] 来设定影片时长.</source>
        <translation>Tip: while the video plays, click [Set the start time] and [Set the end time] to set the clip's length.</translation>
    </message>
    <message>
        <source>应用</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>重置时长</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>  时长编辑  </source>
        <translation>  Clip  </translation>
    </message>
    <message>
        <source>上边距(%)：</source>
        <translation>Top (%):</translation>
    </message>
    <message>
        <source>左边距(%)：</source>
        <translation>Left (%):</translation>
    </message>
    <message>
        <source>右边距(%)：</source>
        <translation>Right (%):</translation>
    </message>
    <message>
        <source>下边距(%)：</source>
        <translation>Bottom (%):</translation>
    </message>
    <message>
        <source>提示: 您可以拖动和缩放 [视频编辑区] 的蓝色框体以此来更改视频图像的大小和边距, 在视频预览区可以看到更改后的效果.</source>
        <translation>Tip: drag and resize the blue frame in the [Editing area] to change the picture's size and margins; the preview shows the result.</translation>
    </message>
    <message>
        <source>重置图像</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>  图像剪辑  </source>
        <translation>  Crop  </translation>
    </message>
    <message>
        <source>在输出视频中使用水印效果 (当前版本暂不支持颜色预览和 [视频预览区] 预览)</source>
        <translation>Use a watermark in the output video (this version previews neither its colour nor it in the [Preview])</translation>
    </message>
    <message>
        <source>字体</source>
        <translation>Font</translation>
    </message>
    <message>
        <source>设置文字样式</source>
        <translation>Text style</translation>
    </message>
    <message>
        <source>上边距：</source>
        <translation>Top:</translation>
    </message>
    <message>
        <source>左边距：</source>
        <translation>Left:</translation>
    </message>
    <message>
        <source>重置水印</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>  水印效果  </source>
        <translation>  Watermark  </translation>
    </message>
    <message>
        <source>开始时间不能大于或等于结束时间</source>
        <translation>The start time must be before the end time</translation>
    </message>
    <message>
        <source>边距无效: 上 %1, 左 %2, 右 %3, 下 %4</source>
        <translation>Invalid margins: top %1, left %2, right %3, bottom %4</translation>
    </message>
    <message>
        <source>已应用, 转换时生效</source>
        <translation>Applied: the conversion uses it</translation>
    </message>
</context>
<context>
    <name>TFloatConvertForm</name>
    <message>
        <source>转换分类</source>
        <translation>Categories</translation>
    </message>
    <message>
        <source>上一项</source>
        <translation>Previous</translation>
    </message>
    <message>
        <source>下一项</source>
        <translation>Next</translation>
    </message>
</context>
<context>
    <name>TItmDetailFM</name>
    <message>
        <source>媒体文件信息</source>
        <translation>Media information</translation>
    </message>
    <message>
        <source>暂无信息</source>
        <translation>No information yet</translation>
    </message>
</context>
<context>
    <name>TMainApp</name>
    <message>
        <source>MorvaneRM/RMVB视频格式转换器 1.2.1</source>
        <translation>Morvane RM/RMVB Video Converter 1.2.1</translation>
    </message>
    <message>
        <source>添加文件(s)</source>
        <translation>Add file(s)</translation>
    </message>
    <message>
        <source>移除所选项</source>
        <translation>Remove the selected items</translation>
    </message>
    <message>
        <source>开始转换所选项</source>
        <translation>Convert the selected items</translation>
    </message>
    <message>
        <source>暂停转换</source>
        <translation>Pause conversion</translation>
    </message>
    <message>
        <source>停止转换</source>
        <translation>Stop conversion</translation>
    </message>
    <message>
        <source>编辑影片效果</source>
        <translation>Edit the video's effects</translation>
    </message>
    <message>
        <source>影片效果</source>
        <translation>Video effects</translation>
    </message>
    <message>
        <source>链接所选文件[暂未开放]</source>
        <translation>Join the selected files [not available yet]</translation>
    </message>
    <message>
        <source>追加转换方案[暂未开放]</source>
        <translation>Add another profile [not available yet]</translation>
    </message>
    <message>
        <source>   文件(&amp;F)   </source>
        <translation>   &amp;File   </translation>
    </message>
    <message>
        <source>添加文件...</source>
        <translation>Add files...</translation>
    </message>
    <message>
        <source>添加文件目录...</source>
        <translation>Add folder...</translation>
    </message>
    <message>
        <source>属性</source>
        <translation>Properties</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>   编辑(&amp;E)   </source>
        <translation>   &amp;Edit   </translation>
    </message>
    <message>
        <source>清空列表</source>
        <translation>Clear the list</translation>
    </message>
    <message>
        <source>选择所有项目</source>
        <translation>Select all</translation>
    </message>
    <message>
        <source>取消全部选择</source>
        <translation>Select none</translation>
    </message>
    <message>
        <source>合并媒体</source>
        <translation>Join media</translation>
    </message>
    <message>
        <source>媒体剪辑</source>
        <translation>Clip</translation>
    </message>
    <message>
        <source>编辑特效</source>
        <translation>Edit effects</translation>
    </message>
    <message>
        <source>增加转换方案</source>
        <translation>Add a profile</translation>
    </message>
    <message>
        <source>   转换(&amp;C)   </source>
        <translation>   &amp;Convert   </translation>
    </message>
    <message>
        <source>开始转换所选项目</source>
        <translation>Convert the selected items</translation>
    </message>
    <message>
        <source>   帮助(&amp;H)   </source>
        <translation>   &amp;Help   </translation>
    </message>
    <message>
        <source>在线帮助</source>
        <translation>Online help</translation>
    </message>
    <message>
        <source>客户反馈</source>
        <translation>Feedback</translation>
    </message>
    <message>
        <source>关于我们</source>
        <translation>About</translation>
    </message>
    <message>
        <source>添加文件</source>
        <translation>Add files</translation>
    </message>
    <message>
        <source>移除</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>***找不到图片, 使用默认外观: %1</source>
        <translation>***Pictures not found, using the default look: %1</translation>
    </message>
    <message>
        <source>转换方案目录读取失败: %1</source>
        <translation>Cannot read the profile catalog: %1</translation>
    </message>
    <message>
        <source>确定要停止所有转换中的任务吗？</source>
        <translation>Stop all the conversions that are running?</translation>
    </message>
    <message>
        <source>确认所有转换停止后关闭窗体!<byte value="xd" />
请停止所有转换中的任务然后重试.</source>
        <translation>Close the window once all conversions have stopped!<byte value="xd" />
Please stop the running conversions and try again.</translation>
    </message>
    <message>
        <source>***界面皮肤无法读取, 使用默认外观: %1</source>
        <translation>***Cannot read the skin, using the default look: %1</translation>
    </message>
    <message>
        <source>Add Media Folder</source>
        <translation>Add Media Folder</translation>
    </message>
    <message>
        <source>***转换方案目录读取失败: %1</source>
        <translation>***Cannot read the profile catalog: %1</translation>
    </message>
    <message>
        <source>转换时预览画面</source>
        <translation>Preview while converting</translation>
    </message>
    <message>
        <source>详细转换参数设置</source>
        <translation>Detailed conversion settings</translation>
    </message>
    <message>
        <source>截图已保存: %1, 在 %2 &lt;a href=&quot;%3&quot;&gt;打开文件夹&lt;/a&gt;</source>
        <translation>Snapshot saved: %1, in %2 &lt;a href=&quot;%3&quot;&gt;Open the folder&lt;/a&gt;</translation>
    </message>
    <message>
        <source>%1: 未载入</source>
        <translation>%1: not loaded</translation>
    </message>
    <message>
        <source>rmconv %1
RealMedia 视频批量转换

使用的媒体库:
%2</source>
        <translation>rmconv %1
Batch converter for RealMedia videos

Media libraries in use:
%2</translation>
    </message>
</context>
<context>
    <name>TParamAudioFrm</name>
    <message>
        <source>音频编码器:</source>
        <translation>Audio codec:</translation>
    </message>
    <message>
        <source>采样率:</source>
        <translation>Sample rate:</translation>
    </message>
    <message>
        <source>码率:</source>
        <translation>Bit rate:</translation>
    </message>
    <message>
        <source>声道:</source>
        <translation>Channels:</translation>
    </message>
    <message>
        <source>音量:</source>
        <translation>Volume:</translation>
    </message>
</context>
<context>
    <name>TParamCommenFrm</name>
    <message>
        <source>文件扩展名:</source>
        <translation>Extension:</translation>
    </message>
    <message>
        <source>开始时间:</source>
        <translation>Start time:</translation>
    </message>
    <message>
        <source>结束时间:</source>
        <translation>End time:</translation>
    </message>
</context>
<context>
    <name>TParamVideoFrm</name>
    <message>
        <source>视频编码器:</source>
        <translation>Video codec:</translation>
    </message>
    <message>
        <source>视频分辨率:</source>
        <translation>Video size:</translation>
    </message>
    <message>
        <source>比特率:</source>
        <translation>Bit rate:</translation>
    </message>
    <message>
        <source>帧率:</source>
        <translation>Frame rate:</translation>
    </message>
    <message>
        <source>缩放模式:</source>
        <translation>Scaling:</translation>
    </message>
    <message>
        <source>宽高比:</source>
        <translation>Aspect ratio:</translation>
    </message>
</context>
<context>
    <name>TPlayControlFrm</name>
    <message>
        <source>视频预览</source>
        <translation>Video preview</translation>
    </message>
    <message>
        <source>原始比例</source>
        <translation>Original aspect</translation>
    </message>
    <message>
        <source>适应屏幕</source>
        <translation>Fit the screen</translation>
    </message>
    <message>
        <source>4:3 视图</source>
        <translation>4:3 view</translation>
    </message>
    <message>
        <source>16:9 视图</source>
        <translation>16:9 view</translation>
    </message>
    <message>
        <source>1.85:1 视图</source>
        <translation>1.85:1 view</translation>
    </message>
    <message>
        <source>2.35:1 视图</source>
        <translation>2.35:1 view</translation>
    </message>
    <message>
        <source>无视频</source>
        <translation>No video</translation>
    </message>
    <message>
        <source>开始播放</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>视频截图</source>
        <translation>Snapshot</translation>
    </message>
    <message>
        <source>无法播放文件: %1</source>
        <translation>Cannot play the file: %1</translation>
    </message>
    <message>
        <source>截图成功: %1</source>
        <translation>Snapshot saved: %1</translation>
    </message>
    <message>
        <source>截图失败: %1</source>
        <translation>Snapshot failed: %1</translation>
    </message>
    <message>
        <source>源文件不存在或已被移动: %1</source>
        <translation>The source file does not exist or has been moved: %1</translation>
    </message>
</context>
<context>
    <name>TPlayerWidgets</name>
    <message>
        <source>暂停/恢复</source>
        <translation>Pause/resume</translation>
    </message>
    <message>
        <source>停止播放</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>静音</source>
        <translation>Mute</translation>
    </message>
</context>
<context>
    <name>TQuickParamsFrm</name>
    <message>
        <source>快速参数设置</source>
        <translation>Quick settings</translation>
    </message>
    <message>
        <source>当前选择的转换方案</source>
        <translation>The chosen profile</translation>
    </message>
    <message>
        <source>未选择方案</source>
        <translation>No profile chosen</translation>
    </message>
    <message>
        <source>显示比例:</source>
        <translation>Aspect:</translation>
    </message>
    <message>
        <source>屏幕大小:</source>
        <translation>Screen size:</translation>
    </message>
    <message>
        <source>视频质量:</source>
        <translation>Video quality:</translation>
    </message>
    <message>
        <source>音频质量:</source>
        <translation>Audio quality:</translation>
    </message>
    <message>
        <source>高(输出文件大)</source>
        <translation>High (larger file)</translation>
    </message>
    <message>
        <source>普通</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>低(输出文件小)</source>
        <translation>Low (smaller file)</translation>
    </message>
    <message>
        <source>自定义</source>
        <translation>Custom</translation>
    </message>
</context>
<context>
    <name>TToolBarFrm</name>
    <message>
        <source>非常感谢您使用Morvane系列视频转换软件!</source>
        <translation>Thank you for using the Morvane video converters!</translation>
    </message>
    <message>
        <source>小提示：按住[Ctrl]或[Shift]可同时选中多个文件进行批量设置和转换</source>
        <translation>Tip: hold [Ctrl] or [Shift] to select several files and set up or convert them together</translation>
    </message>
</context>
<context>
    <name>TVideoListFrm</name>
    <message>
        <source> 预览</source>
        <translation> Preview</translation>
    </message>
    <message>
        <source>文件名称</source>
        <translation>File name</translation>
    </message>
    <message>
        <source>格式</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>总计时长</source>
        <translation>Duration</translation>
    </message>
    <message>
        <source>转换方案</source>
        <translation>Profile</translation>
    </message>
    <message>
        <source>输出大小</source>
        <translation>Output size</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>State</translation>
    </message>
    <message>
        <source>***文件打开失败: %1</source>
        <translation>***Cannot open the file: %1</translation>
    </message>
    <message>
        <source>%1不是本产品所支持的输入视频格式,无法添加到列表.</source>
        <translation>%1 is not an input video format this program supports; it cannot be added to the list.</translation>
    </message>
    <message>
        <source>***不能进行转换, 错误: %1</source>
        <translation>***Cannot convert, error: %1</translation>
    </message>
    <message>
        <source>转换中的任务尚未结束,请稍后再试</source>
        <translation>The tasks being converted have not ended yet; please try again later</translation>
    </message>
</context>
<context>
    <name>TVidoeItemFrm</name>
    <message>
        <source>编辑特效</source>
        <translation>Edit effects</translation>
    </message>
    <message>
        <source>点击查看媒体信息</source>
        <translation>Click to see the media information</translation>
    </message>
    <message>
        <source>未知</source>
        <translation>Unknown</translation>
    </message>
    <message>
        <source>[未知]</source>
        <translation>[Unknown]</translation>
    </message>
    <message>
        <source>选择转换方案</source>
        <translation>Choose a profile</translation>
    </message>
    <message>
        <source>请选择转换方案</source>
        <translation>Please choose a profile</translation>
    </message>
    <message>
        <source>未转换</source>
        <translation>Not done</translation>
    </message>
    <message>
        <source>上移</source>
        <translation>Move up</translation>
    </message>
    <message>
        <source>下移</source>
        <translation>Move down</translation>
    </message>
    <message>
        <source>移除</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>***解码出现错误: %1</source>
        <translation>***Decoding error: %1</translation>
    </message>
    <message>
        <source>***添加到位图失败, 错误: %1</source>
        <translation>***Cannot copy to the bitmap, error: %1</translation>
    </message>
    <message>
        <source>转换完成</source>
        <translation>Finished</translation>
    </message>
    <message>
        <source>转换中...</source>
        <translation>Converting...</translation>
    </message>
    <message>
        <source>暂停中</source>
        <translation>Paused</translation>
    </message>
    <message>
        <source>已终止</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>正在终止...</source>
        <translation>Stopping...</translation>
    </message>
    <message>
        <source>发生错误!</source>
        <translation>An error occurred!</translation>
    </message>
    <message>
        <source>查看特效</source>
        <translation>View effects</translation>
    </message>
</context>
<context>
    <name>TFailureWords</name>
    <message>
        <source>这是一个文件夹, 不是文件</source>
        <translation>it is a folder, not a file</translation>
    </message>
    <message>
        <source>不是 RealMedia 文件</source>
        <translation>not a RealMedia file</translation>
    </message>
    <message>
        <source>不支持 RealMedia HD 文件</source>
        <translation>RealMedia HD is not supported</translation>
    </message>
    <message>
        <source>RealMedia 文件已损坏或不完整</source>
        <translation>the RealMedia file is damaged or cut short</translation>
    </message>
    <message>
        <source>文件中没有音频或视频数据</source>
        <translation>the file has no audio or video data</translation>
    </message>
    <message>
        <source>源文件的%1流中没有数据</source>
        <translation>the source's %1 stream is empty</translation>
    </message>
    <message>
        <source>和</source>
        <translation> and </translation>
    </message>
    <message>
        <source>音频</source>
        <translation>audio</translation>
    </message>
    <message>
        <source>视频</source>
        <translation>video</translation>
    </message>
    <message>
        <source>没有这个编码器: %1</source>
        <translation>no such encoder: %1</translation>
    </message>
    <message>
        <source>输出目录所在的磁盘是只读的</source>
        <translation>the output is on a read-only file system</translation>
    </message>
    <message>
        <source>磁盘空间不足</source>
        <translation>no space left on the disk</translation>
    </message>
</context>
<context>
    <name>TVideoListFrm</name>
    <message>
        <source>不是本产品所支持的输入视频格式,无法添加到列表.</source>
        <translation>not an input format this program supports; not added to the list.</translation>
    </message>
    <message numerus="yes">
        <source>以下 %n 个文件无法添加到列表:</source>
        <translation>
            <numerusform>This file could not be added to the list:</numerusform>
            <numerusform>These %n files could not be added to the list:</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>以下 %n 个文件转换失败:</source>
        <translation>
            <numerusform>This file could not be converted:</numerusform>
            <numerusform>These %n files could not be converted:</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>TVidoeItemFrm</name>
    <message>
        <source>等待中</source>
        <translation>Waiting</translation>
    </message>
    <message>
        <source>完成
(有警告)</source>
        <translation>Finished
(warnings)</translation>
    </message>
</context>
</TS>
