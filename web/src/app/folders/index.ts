export { FolderBackground, FolderDropArea } from './FolderLayer';
export { useActiveFolderOf } from './activeFolders';
